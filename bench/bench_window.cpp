// Read Data into the real text box (offscreen Qt), beside its floor: one
// setPlainText of the same twenty lines. Also the cost of appending the lines
// one by one, the way a text box is usually filled.
#include "DataBuffer.h"
#include "ReadSamples.h"
#include "Tarvik.h"
#include "tarvikd.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <benchmark/benchmark.h>

// BENCHMARK registers each benchmark through a global object; that is its
// way. clazy:excludeall=non-pod-global-static

#include <memory>
#include <string>

namespace {

TForm1* form = nullptr;

// The twenty lines one press shows.
QString TwentyLines() {
    QString text;
    for (int i = 0; i < SamplesPerRead; ++i) {
        ReadData(DataBuffer);
        text += QString::fromUtf8(SampleLine(DataBuffer).Text()) + '\n';
    }
    return text;
}

void BM_ReadDataPress(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state)
        form->Button1Click();
}
BENCHMARK(BM_ReadDataPress);

void BM_FloorSetPlainText(benchmark::State& state) {
    const QString text = TwentyLines();
    for ([[maybe_unused]] auto _ : state)
        form->Memo1->setPlainText(text);
}
BENCHMARK(BM_FloorSetPlainText);

void BM_AppendLineByLine(benchmark::State& state) {
    const QStringList lines = TwentyLines().split('\n', Qt::SkipEmptyParts);
    for ([[maybe_unused]] auto _ : state) {
        form->Memo1->clear();
        QTextCursor end(form->Memo1->document());
        for (const QString& line : lines) {
            end.movePosition(QTextCursor::End);
            end.insertText(line + '\n');
        }
    }
}
BENCHMARK(BM_AppendLineByLine);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Beside one setPlainText, the presses' reads must not wait for a 1 kHz clock.
    qputenv("TARVIKD_SIM_PACE", "0");
    QApplication app(argc, argv);
    auto window = std::make_unique<TForm1>(); // starts the simulated device
    form = window.get();
    form->show();
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    form->FormClose();
    return 0;
}
