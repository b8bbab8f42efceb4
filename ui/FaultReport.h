#pragma once

#include <QString>

#include <functional>

// The program's one fault report: every handler runs its device work through
// RunGuarded, so no exception reaches Qt's event loop.

// The text shown for a fault's message, by the rule in controls/FaultText.h.
QString FaultText(const QString& message);

// Shows the fault to the user (a modal error box, titled with the
// application's name, the text shown as plain text).
void ReportFault(const QString& message);

// Runs work; if it throws, reports the fault and returns false.
bool RunGuarded(const std::function<void()>& work) noexcept;

// Where reports go instead of the message box, for tests; an empty function
// restores the message box.
using FaultPresenter = std::function<void(const QString& title, const QString& text)>;
void SetFaultPresenter(FaultPresenter presenter);
