#pragma once

#include <QString>

class QWidget;

// Record... to a name with a partial recording beside it: what a kill or a
// crash left is worth keeping, so it is never written over unasked. The
// user's answer, from a question box over parent.
enum class PartialAnswer { Recover, Discard, Cancel };
PartialAnswer AskAboutPartial(QWidget* parent, const QString& path);
