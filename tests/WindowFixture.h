#pragma once

// A fresh main window over a reset recording double, with fault reports
// captured instead of shown.
#include "FaultReport.h"
#include "RecordingDevice.h"
#include "Tarvik.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

struct WindowFixture {
    std::unique_ptr<TForm1> form;
    QStringList reports;

    // Faults to inject before the window is created, e.g. into StartDevice.
    void open(const std::vector<std::pair<std::string, int>>& faults = {}) {
        recording::Reset();
        for (const auto& [function, nth] : faults)
            recording::InjectFault(function, nth, recording::FaultKind::Std, "scripted fault");
        reports.clear();
        SetFaultPresenter([this](const QString&, const QString& text) { reports << text; });
        form = std::make_unique<TForm1>();
        Form1 = form.get();
    }

    void close() {
        form.reset();
        Form1 = nullptr;
        SetFaultPresenter({});
    }

    static std::vector<std::string> Calls() { return recording::Calls(); }
};
