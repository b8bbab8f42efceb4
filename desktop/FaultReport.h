#pragma once

#include <QString>

#include <functional>
#include <optional>

// The programs' one fault report. No exception reaches Qt's event loop: a
// handler that calls the device on the GUI thread runs the call through
// RunGuarded, which reports the fault; a thread that calls it (the live
// view's worker) runs it through FaultOf and hands the message to the GUI
// thread, whose handler reports it with ReportFault.

// The text shown for a fault's message, by the rule in controls/FaultText.h.
QString FaultText(const QString& message);

// The text shown for a fault of the library function function, which says
// which call failed: "ReadData: Device unplugged." (the message by
// FaultText's rule), "ReadData failed." for an empty message, and the
// message alone where it names the function first ("ReadData: ...").
QString FaultText(const QString& function, const QString& message);

// Shows the fault to the user (a modal error box, titled with the
// application's name, the text shown as plain text).
void ReportFault(const QString& message);
// The same, with the text that names the function.
void ReportFault(const QString& function, const QString& message);

// Runs work; returns the message of the fault it raised (a std::exception's,
// or UndescribedFault's), nothing when it returned. For a thread of its own,
// which hands the message to the GUI thread's report.
std::optional<QString> FaultOf(const std::function<void()>& work) noexcept;

// Runs work; if it throws, reports the fault and returns false.
bool RunGuarded(const std::function<void()>& work) noexcept;

// Where reports go instead of the message box, for tests; an empty function
// restores the message box.
using FaultPresenter = std::function<void(const QString& title, const QString& text)>;
void SetFaultPresenter(FaultPresenter presenter);
