#pragma once

// Run, the gains and the LED: what the user asks of the device, each sent
// to the session once, and the gain the device keeps shown; and, when a
// call of the library in its own process does not return, Restart the
// library (a button under Run, and the Device menu's item).

#include <QObject>

class LiveSession;
class QAction;
class QPushButton;
class Ui_ScopeWindow;

class DeviceControls : public QObject {
    Q_OBJECT

public:
    DeviceControls(Ui_ScopeWindow& form, LiveSession& session, QObject* parent = nullptr);

    QPushButton* RestartButton() const { return restart_; }
    QAction* RestartAction() const { return restartAction_; }

signals:
    // Run pressed while stopped: a Single trigger is armed again first.
    void arming();

private:
    void SetUpRestart();

    Ui_ScopeWindow& form_;
    QPushButton* restart_ = nullptr;
    QAction* restartAction_ = nullptr;
    LiveSession& session_;
};
