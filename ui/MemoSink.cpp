#include "MemoSink.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

MemoSink::~MemoSink() {
    if (cleared_) {
        memo_.setPlainText(pending_);
    } else if (!pending_.isEmpty()) {
        QTextCursor end(memo_.document());
        end.movePosition(QTextCursor::End);
        // A line starts on a line of its own, even after text the user typed.
        if (!end.block().text().isEmpty())
            end.insertText(QStringLiteral("\n"));
        end.insertText(pending_);
    }
}

void MemoSink::Clear() {
    pending_.clear();
    cleared_ = true;
}

void MemoSink::AppendLine(std::string_view line) {
    pending_ += QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    pending_ += u'\n';
}
