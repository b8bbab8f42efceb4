/*
 * Ties the form's controls to the session in both directions: clicks become calls on the session,
 * and its signals set what the controls show. Each gain box carries the item last sent in its
 * "sent" property, which the sending handler checks and gainKept overwrites. The restart button
 * and menu item share one action, enabled and shown as the session offers a restart.
 */
#include "DeviceControls.h"

#include "LiveSession.h"
#include "ui_ScopeWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <array>

DeviceControls::DeviceControls(Ui_ScopeWindow& form, LiveSession& session, QObject* parent)
    : QObject(parent), form_(form), session_(session) {
    connect(form_.run, &QPushButton::clicked, this, [this] {
        if (session_.Device() == nullptr)
            return;
        const bool running = session_.Running();
        // Emitted ahead of SetRunning, so directly connected slots have finished before the
        // session is told to run.
        if (!running)
            emit arming();
        session_.SetRunning(!running);
    });
    const std::array<QComboBox*, Channels> gains{form_.gain1, form_.gain2, form_.gain3,
                                                 form_.gain4};
    for (int c = 0; c < Channels; ++c) {
        QComboBox* box = gains.at(static_cast<std::size_t>(c));
        // Only a change the user makes is sent, once.
        connect(box, &QComboBox::activated, this, [this, c, box](int item) {
            if (session_.Device() != nullptr && box->property("sent").toInt() != item) {
                // Noted before the call, so a gainKept emitted during ChangeGain would have the
                // last word.
                box->setProperty("sent", item);
                session_.ChangeGain(c + 1, item);
            }
        });
        // The item shown at the start counts as sent; without this an unset property reads as 0,
        // and choosing item 0 first would send nothing.
        box->setProperty("sent", box->currentIndex());
    }
    connect(form_.led, &QCheckBox::clicked, this,
            [this] { session_.SwitchLed(form_.led->isChecked()); });
    // The box shows the gain the device has: after a fault, the one before,
    // and choosing the refused one again sends it again.
    connect(&session_, &LiveSession::gainKept, this, [gains](int channel, int item) {
        QComboBox* box = gains.at(static_cast<std::size_t>(channel - 1));
        // setCurrentIndex does not emit activated, so showing the kept gain sends nothing back.
        box->setCurrentIndex(item);
        box->setProperty("sent", item);
    });
    SetUpRestart();
}

void DeviceControls::SetUpRestart() {
    restartAction_ = new QAction(tr("Restart the &Library"), this);
    restartAction_->setObjectName(QStringLiteral("restartAction"));
    restartAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    restartAction_->setEnabled(false);
    form_.menuBar->addMenu(tr("&Device"))->addAction(restartAction_);
    restart_ = new QPushButton(tr("Restart the library"), form_.controlsPanel);
    restart_->setObjectName(QStringLiteral("restartLibrary"));
    restart_->setToolTip(
        tr("End the library's process, whatever call it is in, and read on with a new one "
           "(%1)")
            .arg(restartAction_->shortcut().toString(QKeySequence::NativeText)));
    restart_->hide();
    form_.controlsLayout->insertWidget(form_.controlsLayout->indexOf(form_.run) + 1, restart_);
    QWidget::setTabOrder(form_.run, restart_);
    connect(restart_, &QPushButton::clicked, restartAction_, &QAction::trigger);
    // The button goes through the action, so a disabled action stops button, menu and shortcut
    // alike.
    connect(restartAction_, &QAction::triggered, &session_, &LiveSession::RestartLibrary);
    connect(&session_, &LiveSession::restartOffered, this, [this](bool offered) {
        restartAction_->setEnabled(offered);
        restart_->setVisible(offered);
    });
}
