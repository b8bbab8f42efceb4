#pragma once

// The window's spectrum: a view beside the time view (Time, Spectrum or
// both, by the View menu), its controls (size, window, averaging, units,
// frequency axis) and the converter figures of each shown channel in a
// table under it. What it analyses is exactly what the time view has in
// view, or between its cursors: the live ring's samples, or a recording's
// own samples read from its file (data/ViewAnalysis, as --export --spectrum
// reads them), never the decimated overview. Long work (a recording's
// view, a long live span) runs in a thread of its own, the window answering;
// a short live span is worked out at once. It speaks to the window in
// signals.

#include "Spectrum.h"
#include "ViewAnalysis.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSettings;
class QSpinBox;
class QTableWidget;
class QWidget;
class ReviewDocument;
class SpectrumPlot;
class Ui_ScopeWindow;

class FrequencyPanel : public QObject {
    Q_OBJECT

public:
    enum class Views { Time, Spectrum, Both };

    FrequencyPanel(Ui_ScopeWindow& form, ReviewDocument& document, QObject* parent = nullptr);
    ~FrequencyPanel() override;
    FrequencyPanel(const FrequencyPanel&) = delete;
    FrequencyPanel& operator=(const FrequencyPanel&) = delete;
    FrequencyPanel(FrequencyPanel&&) = delete;
    FrequencyPanel& operator=(FrequencyPanel&&) = delete;

    void SetViews(Views views);
    Views Shown() const { return views_; }
    // The view's choice and the spectrum's controls, kept between runs
    // (strictly read: a value out of its control's range is left out).
    void Restore(const QSettings& settings);
    void Save(QSettings& settings) const;

    // Works the spectrum out again now if what is in view has changed
    // since (a recording's in the thread: analysed says when it is shown).
    void Update();
    // A spectrum is being worked out in the thread.
    bool Busy() const { return worker_.joinable(); }
    // Each shown channel as last worked out, before averaging.
    const std::vector<ChannelAnalysis>& Latest() const { return latest_; }
    SpectrumPlot* Plot() const { return plot_; }
    QTableWidget* Figures() const { return figures_; }

signals:
    void status(const QString& text);
    // A new spectrum is shown.
    void analysed();

private:
    // What was analysed, so that an unchanged view is not worked again.
    struct Key {
        const void* ring = nullptr;
        uint64_t generation = 0;
        uint64_t first = 0;
        uint64_t last = 0;
        unsigned channels = 0;
        int settings = 0;
        bool operator==(const Key&) const = default;
    };
    struct Job;

    void BuildView();
    QWidget* BuildControls();
    void BuildFigures();
    void BuildMenu();
    void Wire();
    SpectrumSettings Settings() const;
    std::vector<std::optional<double>> FullScales() const;
    std::vector<int> ShownChannels(int available) const;
    void Changed();
    std::unique_ptr<Job> LiveJob(const std::pair<double, double>& span);
    std::unique_ptr<Job> RecordingJob(const std::pair<double, double>& span);
    void Start(std::unique_ptr<Job> job);
    void Take(const std::vector<ChannelAnalysis>& analysis, const std::string& error,
              const std::string& unit);
    void ShowSpectra();
    void ShowInfo();
    void ShowFigures();
    void SetFigure(int row, int column, const QString& text, const QString& spoken,
                   const QString& reason);
    void FitFigures();
    void ResetAverages();

    Ui_ScopeWindow& form_;
    ReviewDocument& document_;
    Views views_ = Views::Time;
    QWidget* view_ = nullptr;
    SpectrumPlot* plot_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* window_ = nullptr;
    QLabel* windowFacts_ = nullptr;
    QComboBox* averaging_ = nullptr;
    QSpinBox* frames_ = nullptr;
    QPushButton* reset_ = nullptr;
    QComboBox* unit_ = nullptr;
    QCheckBox* logFrequency_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* readout_ = nullptr;
    QTableWidget* figures_ = nullptr;
    std::array<QAction*, 3> viewActions_{};
    QActionGroup* viewGroup_ = nullptr;
    // The read-outs' pace: a live view is worked out at most this often.
    QTimer tick_;
    // Counts the settings' changes, for Key.
    int settingsChanged_ = 0;
    std::optional<Key> analysed_;
    std::vector<ChannelAnalysis> latest_;
    std::string unitName_ = "count";
    std::array<SpectrumAverage, 4> averages_;
    // The thread and whether a newer view waits for it.
    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool again_ = false;
};
