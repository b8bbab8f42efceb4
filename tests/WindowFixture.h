#pragma once

// A fresh main window over a reset recording double, with fault reports
// captured instead of shown.
#include "FaultReport.h"
#include "RecordingDevice.h"
#include "Tarvik.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct WindowFixture {
    std::unique_ptr<TForm1> form;
    QStringList reports;

    // script runs on the reset double before the window is created, so it
    // can make StartDevice fail.
    void open(const std::function<void()>& script = {}) {
        recording::Reset();
        if (script)
            script();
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
