#pragma once

// Run, the gains and the LED: what the user asks of the device, each sent
// to the session once, and the gain the device keeps shown.

#include <QObject>

class LiveSession;
class Ui_ScopeWindow;

class DeviceControls : public QObject {
    Q_OBJECT

public:
    DeviceControls(Ui_ScopeWindow& form, LiveSession& session, QObject* parent = nullptr);

signals:
    // Run pressed while stopped: a Single trigger is armed again first.
    void arming();

private:
    Ui_ScopeWindow& form_;
    LiveSession& session_;
};
