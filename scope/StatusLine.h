#pragma once

// The window's status line: its text in a label, where a screen reader finds
// it, and, while a file is opened or exported, a progress bar and Cancel.

#include <QObject>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

class StatusLine : public QObject {
    Q_OBJECT

public:
    explicit StatusLine(QStatusBar* bar);

    QLabel* Text() const { return text_; }
    QProgressBar* Progress() const { return progress_; }
    QPushButton* Cancel() const { return cancel_; }

    // One line, whatever the library's message holds; "" when said so.
    QString Say(const QString& text);
    // File work: what is under way ("Opening run.sr"), how far, and its end.
    void StartWork(const QString& what);
    void ShowWork(int permille);
    void EndWork();

signals:
    // Cancel, or Esc while it shows.
    void cancelled();

private:
    QLabel* text_;
    QProgressBar* progress_;
    QPushButton* cancel_;
};
