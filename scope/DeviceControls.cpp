#include "DeviceControls.h"

#include "LiveSession.h"
#include "ui_ScopeWindow.h"

#include <array>

DeviceControls::DeviceControls(Ui_ScopeWindow& form, LiveSession& session, QObject* parent)
    : QObject(parent), form_(form), session_(session) {
    connect(form_.run, &QPushButton::clicked, this, [this] {
        if (session_.Device() == nullptr)
            return;
        const bool running = session_.Running();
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
                box->setProperty("sent", item);
                session_.ChangeGain(c + 1, item);
            }
        });
        box->setProperty("sent", box->currentIndex());
    }
    connect(form_.led, &QCheckBox::clicked, this,
            [this] { session_.SwitchLed(form_.led->isChecked()); });
    // The box shows the gain the device has: after a fault, the one before,
    // and choosing the refused one again sends it again.
    connect(&session_, &LiveSession::gainKept, this, [gains](int channel, int item) {
        QComboBox* box = gains.at(static_cast<std::size_t>(channel - 1));
        box->setCurrentIndex(item);
        box->setProperty("sent", item);
    });
}
