#pragma once

#include <QStringList>

// The command line, read before Qt starts, so that --help and --version
// need no display. Qt's own options (-platform ...) are left to Qt.
struct ScopeOptions {
    int rate = 1000;
    bool help = false;
    bool version = false;
    QString error;    // a usage error, said as is
    QStringList rest; // what is not ours, for Qt
};

inline constexpr int MostRate = 100000;

ScopeOptions ParseScopeOptions(const QStringList& arguments);

QString ScopeUsage(const QString& program);
