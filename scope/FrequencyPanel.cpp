/*
 * Turns the samples the time plot has in view into spectra, a line of facts and a table of
 * converter figures. Control changes go through Changed, and the timer, plot movement and channel
 * boxes go straight to Update, which builds a job for the live ring or the shown recording and
 * drops it if its key equals analysed_. A small live job runs in place and others run in worker_;
 * both end in Take, which feeds the averages and redraws. Widgets and members are touched in the
 * window's thread, the worker using only its job, its results and stop_. One worker runs at a
 * time, and again_ remembers that a request came meanwhile.
 */
#include "FrequencyPanel.h"

#include "Measure.h"
#include "Recording.h"
#include "ReviewDocument.h"
#include "SpectrumPlot.h"
#include "TracePlot.h"
#include "ui_ScopeWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// A live spectrum is worked out and drawn at most twice a second, a
// spectrum analyser's usual pace, for the live view's CPU (measured by
// bench_scope_fft_run.sh).
constexpr int TickMs = 500;
// More samples than this (all channels together) are worked out in the
// thread: about 10 ms of transforms.
constexpr std::size_t AtOnceSamples = std::size_t{1} << 18;

// The words kept in the settings, in the order of Views, which is cast to and from the index.
// Changing a word makes a stored choice unreadable, and changing the order picks the wrong view.
constexpr std::array<const char*, 3> ViewNames{"time", "spectrum", "both"};
// In the order of the averaging box's items, since Save looks the word up by the box's index and
// Restore sets that index from the word.
constexpr std::array<const char*, 4> AveragingNames{"off", "linear", "exponential", "peak-hold"};
// The number of items in the units box; ShowSpectra clamps the box's index to it before the cast
// to SpectrumUnit.
constexpr int Units = 5;
// The header labels, and the names and values in ShowFigures, are three lists of this length that
// must keep one order.
constexpr int Columns = 8;

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// Whole binary units, with any remainder shifted away: 4096 gives "4 Ki" and 2097152 gives "2 Mi",
// while 512 stays as it is.
QString SizeText(std::size_t n) {
    if (n >= std::size_t{1} << 20)
        return QStringLiteral("%1 Mi").arg(n >> 20);
    if (n >= 1024)
        return QStringLiteral("%1 Ki").arg(n >> 10);
    return QString::number(n);
}

QString Db(double v) {
    return QStringLiteral("%1 dB").arg(v, 0, 'f', 1);
}

// Which of names value is, or none.
template <std::size_t N>
std::optional<int> Choice(const QVariant& value, const std::array<const char*, N>& names) {
    // The match is exact, case included, so a missing or altered setting gives none and the caller
    // leaves its control alone.
    const QString text = value.toString();
    for (std::size_t i = 0; i < N; ++i)
        if (text == QLatin1String(names.at(i)))
            return static_cast<int>(i);
    return std::nullopt;
}

// The combo box's item whose data is value, or none.
std::optional<int> ItemOf(const QComboBox* box, const QVariant& value) {
    // findData gives -1 when no item matches, which becomes none here so that it can't reach
    // setCurrentIndex and clear the choice.
    const int i = box->findData(value);
    return i < 0 ? std::nullopt : std::optional<int>(i);
}

} // namespace

// One piece of work: a recording's samples to read (path), or a live
// view's copied, and what to make of them.
struct FrequencyPanel::Job {
    Key key;
    std::string path;
    // For a recording only the channels and the range are filled beforehand, and Run reads the
    // values; a live job arrives with its values already copied, because the ring belongs to the
    // window's thread.
    ViewSamples samples;
    SpectrumSettings settings;
    // Indexed by channel number, not by position among the shown channels; none leaves the full
    // scale to the analysis.
    std::vector<std::optional<double>> fullScale;
    bool inThread = false;

    // Catches all: nothing may leave the thread or cross the event loop.
    void Run(const std::atomic<bool>& stop, std::vector<ChannelAnalysis>& out, std::string& error,
             std::string& unit) noexcept {
        try {
            // With no channel shown the result is empty and without error, which ShowInfo reports
            // in words and ShowFigures as a table without rows.
            if (samples.channels.empty())
                return;
            // An empty path marks a live job. The reader is handed a way to ask about stop, so
            // that closing the window need not wait for a long file to be read.
            if (!path.empty())
                error = ReadSamplesAt(path, samples.channels, samples.first, samples.last, samples,
                                      [&stop] { return stop.load(); });
            // The last look at stop: once AnalyseView has begun it runs to its end, and the
            // destructor waits for it.
            if (!error.empty() || stop)
                return;
            // Set only after a good read, so on an error or a stop the caller's own starting unit
            // stands.
            unit = samples.whole ? "count" : "unit";
            out = AnalyseView(samples, settings, fullScale);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
};

// The widgets are built before Wire connects them, so filling the boxes sets off no work. Changed
// is then called by hand to bring the averages, the frames box and the window facts in line with
// the controls' first values; its Update returns at once, the view still being Time.
FrequencyPanel::FrequencyPanel(Ui_ScopeWindow& form, ReviewDocument& document, QObject* parent)
    : QObject(parent), form_(form), document_(document) {
    BuildView();
    form_.plotLayout->insertWidget(4, view_, 1);
    view_->hide();
    BuildMenu();
    Wire();
    tick_.setInterval(TickMs);
    connect(&tick_, &QTimer::timeout, this, &FrequencyPanel::Update);
    Changed();
}

// The flag goes up before the join, so that a read can end early. The worker uses this object, so
// it must be joined before any member goes, and a std::thread destroyed while joinable would end
// the program. A result already queued for this object is dropped by Qt when the QObject is
// destroyed.
FrequencyPanel::~FrequencyPanel() {
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

void FrequencyPanel::BuildView() {
    auto* view = new QWidget;
    view_ = view;
    view->setObjectName(QStringLiteral("spectrumView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    plot_ = new SpectrumPlot(view);
    plot_->setObjectName(QStringLiteral("spectrumPlot"));
    plot_->setMinimumSize(320, 160);
    layout->addWidget(plot_, 1);
    readout_ = new QLabel(view);
    readout_->setObjectName(QStringLiteral("spectrumReadout"));
    readout_->setAccessibleName(tr("Spectrum's cursor read-out"));
    layout->addWidget(readout_);
    layout->addWidget(BuildControls());
    info_ = new QLabel(view);
    info_->setObjectName(QStringLiteral("spectrumInfo"));
    info_->setWordWrap(true);
    layout->addWidget(info_);
    // Makes figures_, which has no parent until the layout takes it on the next line.
    BuildFigures();
    layout->addWidget(figures_);
}

QWidget* FrequencyPanel::BuildControls() {
    auto* controls = new QWidget;
    auto* grid = new QGridLayout(controls);
    grid->setContentsMargins(0, 0, 0, 0);
    // Puts the label in the given column and its control in the next, so each pair takes two
    // columns. The buddy link lets the label's & key move the focus to the control.
    const auto add = [&](int row, int column, const QString& name, QWidget* w) {
        auto* label = new QLabel(name, controls);
        label->setBuddy(w);
        grid->addWidget(label, row, column);
        grid->addWidget(w, row, column + 1);
    };
    size_ = new QComboBox(controls);
    // The data 0 stands for Auto and is passed on as the FFT size by Settings; the other items
    // carry their real size.
    size_->addItem(tr("Auto"), qulonglong{0});
    for (std::size_t n = LeastFft; n <= MostFft; n *= 2)
        size_->addItem(SizeText(n), static_cast<qulonglong>(n));
    add(0, 0, tr("FFT si&ze"), size_);
    window_ = new QComboBox(controls);
    // Items are added in the order of SpectrumWindow's values, because Settings and Restore
    // convert between index and enum by a plain cast.
    for (int w = 0; w < SpectrumWindows; ++w)
        window_->addItem(Text(WindowTitle(static_cast<SpectrumWindow>(w))),
                         Text(WindowName(static_cast<SpectrumWindow>(w))));
    window_->setCurrentIndex(static_cast<int>(SpectrumWindow::Hann));
    add(0, 2, tr("&Window"), window_);
    windowFacts_ = new QLabel(controls);
    grid->addWidget(windowFacts_, 0, 4, 1, 3);
    averaging_ = new QComboBox(controls);
    // The order must be that of Averaging, as Changed casts the index to it.
    for (const QString& name : {tr("Off"), tr("Linear"), tr("Exponential"), tr("Peak hold")})
        averaging_->addItem(name);
    add(1, 0, tr("Avera&ging"), averaging_);
    frames_ = new QSpinBox(controls);
    frames_->setRange(LeastAveraged, MostAveraged);
    frames_->setValue(8);
    add(1, 2, tr("Fr&ames"), frames_);
    reset_ = new QPushButton(tr("Rese&t"), controls);
    grid->addWidget(reset_, 1, 4);
    unit_ = new QComboBox(controls);
    // The order must be that of SpectrumUnit, as ShowSpectra and Save cast the index to it.
    for (const QString& name :
         {tr("dB re 1 RMS"), tr("dBFS"), tr("Linear RMS"), tr("Density"), tr("Density, dB")})
        unit_->addItem(name);
    add(1, 5, tr("Un&its"), unit_);
    logFrequency_ = new QCheckBox(tr("Logarit&hmic frequency"), controls);
    grid->addWidget(logFrequency_, 0, 7);
    size_->setObjectName(QStringLiteral("spectrumSize"));
    window_->setObjectName(QStringLiteral("spectrumWindow"));
    averaging_->setObjectName(QStringLiteral("spectrumAveraging"));
    frames_->setObjectName(QStringLiteral("spectrumFrames"));
    reset_->setObjectName(QStringLiteral("spectrumReset"));
    unit_->setObjectName(QStringLiteral("spectrumUnit"));
    logFrequency_->setObjectName(QStringLiteral("spectrumLogFrequency"));
    // Column 8 holds nothing and takes all spare width, which keeps the controls together at the
    // left.
    grid->setColumnStretch(8, 1);
    return controls;
}

void FrequencyPanel::BuildFigures() {
    figures_ = new QTableWidget(0, Columns);
    figures_->setObjectName(QStringLiteral("spectrumFigures"));
    figures_->setAccessibleName(tr("Converter figures"));
    figures_->setHorizontalHeaderLabels({tr("Fundamental"), tr("Level"), tr("THD"), tr("SNR"),
                                         tr("SINAD"), tr("SFDR"), tr("Spur"), tr("ENOB")});
    figures_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    figures_->setSelectionMode(QAbstractItemView::SingleSelection);
    figures_->setTabKeyNavigation(false);
    // Columns and rows of fixed sizes, the table as high as its rows: a
    // new value, four times a second, then repaints its cell and lays out
    // nothing.
    figures_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // No column gets narrower than a wide decibel value in the table's own font, so such a figure
    // is not cut short.
    figures_->horizontalHeader()->setMinimumSectionSize(
        figures_->fontMetrics().horizontalAdvance(QStringLiteral("−100.0 dB")));
    figures_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // No scroll bar is needed downwards, since FitFigures makes the table as high as its rows.
    figures_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    figures_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    figures_->setWordWrap(false);
    FitFigures();
}

void FrequencyPanel::BuildMenu() {
    QMenu* menu = form_.menuBar->addMenu(tr("Vi&ew"));
    viewGroup_ = new QActionGroup(menu);
    const std::array<QString, 3> names{tr("&Time"), tr("&Spectrum"), tr("Time &and spectrum")};
    for (std::size_t i = 0; i < names.size(); ++i) {
        QAction* action = menu->addAction(names.at(i));
        action->setCheckable(true);
        // The index is added to the key 1, giving Ctrl+1, Ctrl+2 and Ctrl+3 in the order of Views.
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)));
        viewGroup_->addAction(action);
        // The signal triggered comes from the user's choice and not from setChecked, so SetViews
        // can tick the action without being called again.
        connect(action, &QAction::triggered, this, [this, i] { SetViews(static_cast<Views>(i)); });
        viewActions_.at(i) = action;
    }
    viewActions_.front()->setChecked(true);
    menu->addSeparator();
    QAction* reset = menu->addAction(tr("&Reset spectrum averaging"));
    connect(reset, &QAction::triggered, this, &FrequencyPanel::ResetAverages);
}

void FrequencyPanel::Wire() {
    // These all alter how samples are worked out or shown, so they go through Changed, which makes
    // the old key stale.
    for (QComboBox* box : {size_, window_, unit_})
        connect(box, &QComboBox::currentIndexChanged, this, &FrequencyPanel::Changed);
    connect(averaging_, &QComboBox::currentIndexChanged, this, &FrequencyPanel::Changed);
    connect(frames_, &QSpinBox::valueChanged, this, &FrequencyPanel::Changed);
    connect(logFrequency_, &QCheckBox::toggled, this, &FrequencyPanel::Changed);
    connect(reset_, &QPushButton::clicked, this, &FrequencyPanel::ResetAverages);
    connect(plot_, &SpectrumPlot::hovered, readout_, &QLabel::setText);
    // A channel box needs only Update: the shown channels are part of the key, so a different set
    // is seen as new.
    for (QCheckBox* show : {form_.show1, form_.show2, form_.show3, form_.show4})
        connect(show, &QCheckBox::toggled, this, &FrequencyPanel::Update);
    connect(form_.plot, &TracePlot::viewMoved, this, &FrequencyPanel::Update);
    connect(form_.plot, &TracePlot::cursorsMoved, this, &FrequencyPanel::Update);
    connect(&document_, &ReviewDocument::ended, this, [this] {
        // A recording's key holds its address and a generation of 0, so a later one at the same
        // address with the same range could pass for this one. Forgetting the key forces fresh
        // work.
        analysed_.reset();
        Update();
    });
}

// Sets views_ first, since Update does nothing while it is Time. The timer runs only while a
// spectrum can be seen; work already in the thread when the view turns to Time is still finished
// and taken.
void FrequencyPanel::SetViews(Views views) {
    views_ = views;
    viewActions_.at(static_cast<std::size_t>(views))->setChecked(true);
    form_.plot->setVisible(views != Views::Spectrum);
    view_->setVisible(views != Views::Time);
    if (views == Views::Time) {
        tick_.stop();
        return;
    }
    tick_.start();
    Update();
}

SpectrumSettings FrequencyPanel::Settings() const {
    SpectrumSettings s;
    s.fftSize = static_cast<std::size_t>(size_->currentData().toULongLong());
    // A box with nothing chosen has index -1, which is taken as the first window.
    s.window = static_cast<SpectrumWindow>(std::max(window_->currentIndex(), 0));
    return s;
}

// A lane's manual range is its full scale (half its width), as --range is
// for --measure; else data/ViewAnalysis's.
std::vector<std::optional<double>> FrequencyPanel::FullScales() const {
    const std::array<QCheckBox*, 4> automatic{form_.rangeAuto1, form_.rangeAuto2, form_.rangeAuto3,
                                              form_.rangeAuto4};
    const std::array<QDoubleSpinBox*, 4> mins{form_.rangeMin1, form_.rangeMin2, form_.rangeMin3,
                                              form_.rangeMin4};
    const std::array<QDoubleSpinBox*, 4> maxes{form_.rangeMax1, form_.rangeMax2, form_.rangeMax3,
                                               form_.rangeMax4};
    // A lane on automatic range, or whose maximum is not above its minimum, stays none. A manual
    // range of -2 to 10 gives 6, whatever its middle.
    std::vector<std::optional<double>> out(4);
    for (std::size_t c = 0; c < out.size(); ++c)
        if (!automatic.at(c)->isChecked() && maxes.at(c)->value() > mins.at(c)->value())
            out[c] = (maxes.at(c)->value() - mins.at(c)->value()) / 2;
    return out;
}

std::vector<int> FrequencyPanel::ShownChannels(int available) const {
    std::vector<int> channels;
    // The plot and the range boxes have four lanes, so a recording's further channels are not
    // looked at.
    for (int c = 0; c < std::min(available, 4); ++c)
        if (form_.plot->Shown(c))
            channels.push_back(c);
    return channels;
}

// Counting up settingsChanged_ makes each later key differ from analysed_, so the Update at the
// end works even on an unmoved view. It also passes mode and frame count to all four averages,
// shown or not, so a channel switched on later follows the same settings.
void FrequencyPanel::Changed() {
    ++settingsChanged_;
    const auto mode = static_cast<Averaging>(std::max(averaging_->currentIndex(), 0));
    for (SpectrumAverage& a : averages_)
        a.Set(mode, frames_->value());
    // Only these two modes take a number of frames.
    frames_->setEnabled(mode == Averaging::Linear || mode == Averaging::Exponential);
    plot_->SetLogFrequency(logFrequency_->isChecked());
    const WindowFacts facts = FactsOf(Settings().window);
    windowFacts_->setText(tr("ENBW %1 bins, worst scalloping %2 dB")
                              .arg(facts.enbw, 0, 'f', 2)
                              .arg(facts.scallopingDb, 0, 'f', 2));
    Update();
}

// Copies the ring's samples in the span, or gives null when there is no ring or the view is the
// one last analysed. The key is compared before the copy, so a tick on a still view costs little.
std::unique_ptr<FrequencyPanel::Job>
FrequencyPanel::LiveJob(const std::pair<double, double>& span) {
    const SampleRing* ring = form_.plot->Ring();
    if (ring == nullptr)
        return nullptr;
    const std::size_t i0 = ring->FirstAtOrAfter(span.first);
    // The end index is exclusive, and is held at i0 or above so that i1 - i0, being unsigned,
    // can't wrap round.
    const std::size_t i1 = std::max(i0, ring->FirstAtOrAfter(span.second));
    auto job = std::make_unique<Job>();
    job->samples.channels = ShownChannels(4);
    unsigned mask = 0;
    // One bit per shown channel: channels 0 and 2 give binary 101, which is 5.
    for (const int c : job->samples.channels)
        mask |= 1U << static_cast<unsigned>(c);
    // The range is in time stamps with an exclusive end: samples stamped 100 to 109 give 100 and
    // 110. An empty span gives 0 and 0, without reading Time(i1 - 1), whose index would wrap when
    // i1 is 0.
    job->key = Key{ring,
                   ring->Generation(),
                   i1 > i0 ? ring->Time(i0) : 0,
                   i1 > i0 ? ring->Time(i1 - 1) + 1 : 0,
                   mask,
                   settingsChanged_};
    if (analysed_ == job->key)
        return nullptr;
    job->samples.rate = form_.plot->Rate();
    job->samples.first = job->key.first;
    job->samples.last = job->key.last;
    // One row per shown channel, so row k belongs to channels[k]: with channels 0 and 2, row 1 is
    // channel 2.
    job->samples.values.assign(job->samples.channels.size(), std::vector<double>(i1 - i0));
    for (std::size_t k = 0; k < job->samples.channels.size(); ++k)
        for (std::size_t i = i0; i < i1; ++i)
            job->samples.values[k][i - i0] = ring->Value(job->samples.channels[k], i);
    // Four channels of 65536 samples make exactly 262144 and still run at once; one sample more in
    // each goes to the thread.
    job->inThread = (i1 - i0) * job->samples.channels.size() > AtOnceSamples;
    return job;
}

// Needs a shown recording. It only names the range and copies the path, and the reading is left to
// Run, so the worker holds no reference to the recording and always gets the job.
std::unique_ptr<FrequencyPanel::Job>
FrequencyPanel::RecordingJob(const std::pair<double, double>& span) {
    const Recording& recording = *document_.Shown();
    const auto whole = static_cast<double>(recording.Samples());
    auto job = std::make_unique<Job>();
    // The view's samples as data/ViewAnalysis's PlaceView counts them.
    job->samples.first = static_cast<uint64_t>(std::clamp(std::ceil(span.first), 0.0, whole));
    job->samples.last = static_cast<uint64_t>(std::clamp(std::ceil(span.second), 0.0, whole));
    job->samples.channels = ShownChannels(recording.Channels());
    unsigned mask = 0;
    for (const int c : job->samples.channels)
        mask |= 1U << static_cast<unsigned>(c);
    job->key = Key{&recording, 0, job->samples.first, job->samples.last, mask, settingsChanged_};
    if (analysed_ == job->key)
        return nullptr;
    job->path = recording.Path();
    job->inThread = true;
    return job;
}

// May be called as often as wanted: an unchanged view gives no job and ends here.
void FrequencyPanel::Update() {
    if (views_ == Views::Time)
        return;
    const std::pair<double, double> span = form_.plot->MeasuredSpan();
    std::unique_ptr<Job> job = document_.Shown() ? RecordingJob(span) : LiveJob(span);
    if (job == nullptr)
        return;
    // The job is dropped and its key not recorded, so the Update made after the thread ends builds
    // one from the view as it is then. However many requests come meanwhile, they lead to one more
    // run.
    if (Busy()) {
        again_ = true;
        return;
    }
    // Recorded before the work is done, so a view that fails is not tried again at each tick, only
    // when the view or a setting changes.
    analysed_ = job->key;
    job->settings = Settings();
    job->fullScale = FullScales();
    if (job->inThread) {
        Start(std::move(job));
        return;
    }
    std::vector<ChannelAnalysis> out;
    std::string error;
    std::string unit = "count";
    // stop_ is raised only in the destructor, so here it doesn't cut the work short.
    job->Run(stop_, out, error, unit);
    Take(out, error, unit);
}

// Must not be called while Busy: assigning to a std::thread that is still joinable ends the
// program. Update checks this first.
void FrequencyPanel::Start(std::unique_ptr<Job> job) {
    info_->setText(
        tr("Working out the spectrum of %1 samples…").arg(job->samples.last - job->samples.first));
    worker_ = std::thread([this, job = std::shared_ptr<Job>(std::move(job))] {
        // The results are shared, so they outlive the thread's function and are still there when
        // the queued call runs.
        auto out = std::make_shared<std::vector<ChannelAnalysis>>();
        auto error = std::make_shared<std::string>();
        auto unit = std::make_shared<std::string>("count");
        job->Run(stop_, *out, *error, *unit);
        // Shown in the window's thread, which joins this one first.
        QMetaObject::invokeMethod(
            this,
            [this, out, error, unit] {
                // The join comes first because Busy asks whether worker_ is joinable; until then
                // the Update below would only set again_ once more. It hardly waits, as queuing
                // this call is the thread's last act.
                worker_.join();
                Take(*out, *error, *unit);
                // Cleared before Update runs, so a request that arises during it is not wiped out.
                if (std::exchange(again_, false))
                    Update();
            },
            Qt::QueuedConnection);
    });
}

// Stores the results and adds them to the averages before anything is shown, because the three
// Show calls read those members and not the arguments. The signal analysed comes last, after
// failures too, when the widgets already hold the new state.
void FrequencyPanel::Take(const std::vector<ChannelAnalysis>& analysis, const std::string& error,
                          const std::string& unit) {
    latest_ = analysis;
    unitName_ = unit;
    // A channel that failed adds nothing, so its average keeps the frames it had.
    for (const ChannelAnalysis& a : latest_)
        if (a.error.empty())
            averages_.at(static_cast<std::size_t>(a.channel)).Add(a.spectrum);
    ShowSpectra();
    ShowInfo();
    ShowFigures();
    if (!error.empty())
        emit status(Text(error));
    emit analysed();
}

void FrequencyPanel::ShowSpectra() {
    std::vector<SpectrumPlot::Channel> channels;
    for (const ChannelAnalysis& a : latest_) {
        if (!a.error.empty())
            continue;
        const Spectrum& averaged = averages_.at(static_cast<std::size_t>(a.channel)).Result();
        // While the average holds no power, the channel's own latest spectrum is drawn instead.
        // Failed channels are left out, so the plot may get an empty list.
        channels.push_back(
            {a.channel, averaged.power.empty() ? a.spectrum : averaged, a.fullScale});
    }
    plot_->SetUnit(static_cast<SpectrumUnit>(std::clamp(unit_->currentIndex(), 0, Units - 1)),
                   unitName_);
    plot_->SetSpectra(std::move(channels));
}

// Writes a line for each failed channel until it meets one that worked, whose details then speak
// for the rest, since all are analysed with the same settings.
void FrequencyPanel::ShowInfo() {
    QStringList said;
    for (const ChannelAnalysis& a : latest_) {
        if (!a.error.empty()) {
            said << tr("CH%1: %2").arg(a.channel + 1).arg(Text(a.error));
            continue;
        }
        const Spectrum& s = a.spectrum;
        QString text = tr("%1 samples, %2 points, %3 Hz a bin")
                           .arg(s.samples)
                           .arg(SizeText(s.fftSize))
                           .arg(s.BinWidth(), 0, 'g', 4);
        if (s.zeroPadded)
            text += tr("; zero-padded");
        else if (s.segments > 1)
            text += tr("; Welch, %1 segments overlapping by half").arg(s.segments);
        const SpectrumAverage& average = averages_.at(static_cast<std::size_t>(a.channel));
        // Said in words that change only with the settings, but for a
        // linear average filling: the label is laid out again when they do.
        if (average.Mode() == Averaging::Linear)
            text += tr("; %1 of %2 frames averaged").arg(average.Count()).arg(average.Frames());
        else if (average.Mode() == Averaging::Exponential)
            text += tr("; averaged exponentially over %1 frames").arg(average.Frames());
        else if (average.Mode() == Averaging::PeakHold)
            text += tr("; peak held since Reset");
        text += tr("; full scale ±%1 %2").arg(a.fullScale, 0, 'g', 6).arg(Text(unitName_));
        said << text;
        break;
    }
    if (latest_.empty())
        said << tr("No channel shown");
    // An equal text is not set again, which spares a new layout at every tick.
    if (const QString text = said.join(QLatin1Char('\n')); info_->text() != text)
        info_->setText(text);
}

void FrequencyPanel::SetFigure(int row, int column, const QString& text, const QString& spoken,
                               const QString& reason) {
    // Cells are made on first use and then belong to the table. Text, spoken text and tool tip are
    // each compared alone, so a cell whose figure holds steady is left untouched.
    QTableWidgetItem* item = figures_->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        figures_->setItem(row, column, item);
    }
    if (item->text() != text)
        item->setText(text);
    if (item->data(Qt::AccessibleTextRole).toString() != spoken)
        item->setData(Qt::AccessibleTextRole, spoken);
    if (item->toolTip() != reason)
        item->setToolTip(reason);
}

void FrequencyPanel::FitFigures() {
    const QHeaderView* rows = figures_->verticalHeader();
    // Header, rows and the frame at top and bottom: a header of 24, two rows of 30 and a frame of
    // 1 give 86. With no rows, room for one is kept, so the table doesn't collapse.
    const int height = figures_->horizontalHeader()->sizeHint().height() +
                       std::max(figures_->rowCount(), 1) * rows->defaultSectionSize() +
                       2 * figures_->frameWidth();
    figures_->setFixedHeight(height);
}

void FrequencyPanel::ShowFigures() {
    // The height is fitted only when the number of rows changes, so steady running leaves the
    // layout alone.
    if (figures_->rowCount() != static_cast<int>(latest_.size())) {
        figures_->setRowCount(static_cast<int>(latest_.size()));
        FitFigures();
    }
    const std::array<QString, Columns> names{tr("fundamental"), tr("level"), tr("THD"),
                                             tr("SNR"),         tr("SINAD"), tr("SFDR"),
                                             tr("spur"),        tr("ENOB")};
    for (std::size_t r = 0; r < latest_.size(); ++r) {
        const ChannelAnalysis& a = latest_[r];
        const ConverterFigures& f = a.figures;
        const QString channel = tr("CH%1").arg(a.channel + 1);
        const auto row = static_cast<int>(r);
        // Rows follow the analysed channels, not channel numbers: with CH1 and CH3 shown, the
        // second row is CH3. Hiding one can thus change a row's channel without changing its
        // number, so the title is checked each time.
        if (const QTableWidgetItem* h = figures_->verticalHeaderItem(row);
            h == nullptr || h->text() != channel)
            figures_->setVerticalHeaderItem(row, new QTableWidgetItem(channel));
        const QString scale =
            tr("full scale ±%1 %2").arg(f.fullScale, 0, 'g', 6).arg(Text(unitName_));
        const std::array<QString, Columns> values{Text(FormatValue(f.frequency, "Hz")),
                                                  tr("%1 dBFS").arg(f.levelDbfs, 0, 'f', 1),
                                                  Db(f.thd),
                                                  Db(f.snr),
                                                  Db(f.sinad),
                                                  Db(f.sfdr),
                                                  Text(FormatValue(f.spurFrequency, "Hz")),
                                                  tr("%1 bits").arg(f.enob, 0, 'f', 2)};
        for (int c = 0; c < Columns; ++c) {
            const QString& name = names.at(static_cast<std::size_t>(c));
            // With a reason given, none of the row's figures count: each cell shows a dash and
            // tells why in its tool tip and spoken text. The parts go in by one arg call, so a
            // percent sign inside the reason is not taken for a place to fill.
            if (!f.reason.empty()) {
                SetFigure(row, c, QStringLiteral("—"),
                          tr("%1 %2 not had: %3").arg(channel, name, Text(f.reason)),
                          Text(f.reason));
                continue;
            }
            const QString& v = values.at(static_cast<std::size_t>(c));
            // Level and ENOB are the two columns given with the full scale they refer to, as in
            // "CH1 level -6.0 dBFS (full scale ±5 unit)". The others are spoken without it and
            // have no tool tip.
            const bool scaled = c == 1 || c == Columns - 1;
            SetFigure(row, c, v,
                      tr("%1 %2 %3").arg(channel, name, v) +
                          (scaled ? QStringLiteral(" (") + scale + QLatin1Char(')') : QString()),
                      scaled ? scale : QString());
        }
    }
}

// The key is forgotten as well, or Update would find the view unchanged and the emptied averages
// would get no frame until it moved.
void FrequencyPanel::ResetAverages() {
    for (SpectrumAverage& a : averages_)
        a.Reset();
    analysed_.reset();
    Update();
}

void FrequencyPanel::Restore(const QSettings& settings) {
    // Held to the end of the function, so that setting six controls doesn't set off up to six
    // rounds of work. Changed is called once by hand instead, when all are in place.
    const QSignalBlocker blocks[] = {QSignalBlocker(size_),      QSignalBlocker(window_),
                                     QSignalBlocker(averaging_), QSignalBlocker(frames_),
                                     QSignalBlocker(unit_),      QSignalBlocker(logFrequency_)};
    // A missing size reads as 0, which is the Auto item.
    if (const auto i = ItemOf(size_, settings.value("spectrum/size").toULongLong()))
        size_->setCurrentIndex(*i);
    if (const auto w = WindowFromName(settings.value("spectrum/window").toString().toStdString()))
        window_->setCurrentIndex(static_cast<int>(*w));
    if (const auto a = Choice(settings.value("spectrum/averaging"), AveragingNames))
        averaging_->setCurrentIndex(*a);
    bool ok = false;
    const int frames = settings.value("spectrum/frames").toInt(&ok);
    // Checked here because the spin box would pull a number outside its range to the nearest limit
    // instead of leaving it out.
    if (ok && frames >= LeastAveraged && frames <= MostAveraged)
        frames_->setValue(frames);
    if (const auto u = UnitFromKey(settings.value("spectrum/unit").toString().toStdString()))
        unit_->setCurrentIndex(static_cast<int>(*u));
    const QString log = settings.value("spectrum/logFrequency").toString();
    // Compared as text, so anything but these two words leaves the box as it is, where a
    // conversion to bool would accept more.
    if (log == QLatin1String("true") || log == QLatin1String("false"))
        logFrequency_->setChecked(log == QLatin1String("true"));
    Changed();
    // The view comes last, so that a spectrum first worked out here already uses the restored
    // settings.
    if (const auto v = Choice(settings.value("spectrum/view"), ViewNames))
        SetViews(static_cast<Views>(*v));
}

// Choices are stored as words and the size as its number, not as positions in the boxes, and each
// must be a form that Restore accepts.
void FrequencyPanel::Save(QSettings& settings) const {
    settings.setValue("spectrum/view", ViewNames.at(static_cast<std::size_t>(views_)));
    settings.setValue("spectrum/size", size_->currentData());
    settings.setValue("spectrum/window", Text(WindowName(Settings().window)));
    settings.setValue("spectrum/averaging",
                      AveragingNames.at(static_cast<std::size_t>(averaging_->currentIndex())));
    settings.setValue("spectrum/frames", frames_->value());
    settings.setValue("spectrum/unit",
                      Text(UnitKey(static_cast<SpectrumUnit>(unit_->currentIndex()))));
    settings.setValue("spectrum/logFrequency", logFrequency_->isChecked());
}
