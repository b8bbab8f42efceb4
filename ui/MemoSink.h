#pragma once

#include "TextSink.h"

#include <QString>

class QPlainTextEdit;

// Lets the Read Data action write into a text box. The lines are gathered and
// put into the box in one step when the sink goes out of scope, also when a
// fault unwinds it, so the lines read before the fault still show.
class MemoSink : public TextSink {
public:
    explicit MemoSink(QPlainTextEdit& memo) : memo_(memo) {}
    ~MemoSink() override;
    MemoSink(const MemoSink&) = delete;
    MemoSink& operator=(const MemoSink&) = delete;
    MemoSink(MemoSink&&) = delete;
    MemoSink& operator=(MemoSink&&) = delete;

    void Clear() override;
    void AppendLine(std::string_view line) override;

private:
    QPlainTextEdit& memo_;
    QString pending_;
    bool cleared_ = false;
};
