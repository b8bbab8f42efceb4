// tarvik-scope's window recording the recording double into FILE until its
// end comes from outside: tst_scope_recovery kills it, or the double crashes
// it (TARVIK_DOUBLE_FAULTS), and judges what it left.
//   scope_recording_child FILE
#include "ScopeWindow.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    ScopeWindow window(1000);
    window.show();
    if (!window.StartRecording(QString::fromLocal8Bit(argv[1])))
        return 1;
    // The parent's clock starts here.
    std::puts("recording");
    std::fflush(stdout);
    return QApplication::exec();
}
