#pragma once

// The view's settings kept between runs, in the program's QSettings
// (~/.config/tarvik/tarvik-scope.conf): free functions over the settings,
// the window's form and its plot. The gains and the LED are never kept; a
// value out of its control's range, or unreadable, is left out.

#include "Options.h"
#include "Ranges.h"
#include "ui_ScopeWindow.h"

#include <QByteArray>
#include <QSettings>

#include <array>

// What ApplyOptions takes: the span (from ten samples across at rate to
// keptSeconds), the channels shown and the manual ranges.
ScopeOptions ViewOptions(const QSettings& settings, const Ui_ScopeWindow& form, double rate,
                         double keptSeconds);
// The trigger's controls, each from its own value, their signals held: the
// caller applies them.
void RestoreTrigger(const QSettings& settings, Ui_ScopeWindow& form);
void RestoreCursors(const QSettings& settings, Ui_ScopeWindow& form);
// The window's geometry as kept, for QWidget::restoreGeometry.
QByteArray KeptGeometry(const QSettings& settings);
// All of the view's settings, the lanes' ranges and the window's geometry.
void SaveView(QSettings& settings, const Ui_ScopeWindow& form,
              const std::array<ChannelRange, Channels>& ranges, const QByteArray& geometry);
// The settings kept, forgotten.
void ForgetViewSettings();
