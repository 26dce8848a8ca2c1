/*
 * Plays the bytes of an AudioRing through a QAudioSink on a separate thread. open() checks the
 * environment, the device and the format, then moves a Feeder to the new thread and waits for its
 * start(). From there a timer drives feed(), which fills the sink and reports the stream time
 * being heard. The public controls are posted to the same event loop, so they run between feeds in
 * the order posted, and the Feeder's fields need no lock.
 */
#include "render/AudioDevice.h"

#if TESSALY_HAVE_QT_MULTIMEDIA

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <vector>

namespace tessaly {

namespace {

// A tenth of the sink's requested buffer, so a few late ticks pass before the sound runs out.
constexpr int kFeedIntervalMs = 10;
// What the sink buffers: enough to ride over a late feed, little enough to answer pause at once.
constexpr int kSinkBufferMs = 100;

QAudioFormat::SampleFormat sampleFormatOf(PcmSample sample) {
    switch (sample) {
        case PcmSample::UInt8:
            return QAudioFormat::UInt8;
        case PcmSample::Int16:
            return QAudioFormat::Int16;
        case PcmSample::Int32:
            return QAudioFormat::Int32;
        case PcmSample::Float32:
            return QAudioFormat::Float;
    }
    return QAudioFormat::Unknown;
}

// Lives on the device thread: owns the sink and feeds it.
class Feeder : public QObject {
  public:
    Feeder(QAudioDevice device, QAudioFormat format, std::shared_ptr<AudioRing> ring,
           std::function<void(ReferenceTime)> heard, double volume)
        : device_(std::move(device)),
          format_(format),
          ring_(std::move(ring)),
          heard_(std::move(heard)),
          volume_(volume) {}

    // Must run on the device thread: the sink and timer are made here as children of the Feeder,
    // so they belong to that thread and are deleted with it.
    bool start() {
        sink_ = new QAudioSink(device_, format_, this);
        // bytesForDuration() takes microseconds. For 16-bit stereo at 48 kHz, 100 ms comes to
        // 19200 bytes.
        sink_->setBufferSize(format_.bytesForDuration(kSinkBufferMs * 1000));
        sink_->setVolume(volume_);
        output_ = sink_->start();
        if (!output_ || sink_->error() != QAudio::NoError)
            return false;
        // The sink may settle on another buffer size than the one asked for, so the scratch space
        // follows what it reports after starting.
        scratch_.resize(size_t(std::max<qsizetype>(sink_->bufferSize(), 4096)));
        timer_ = new QTimer(this);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, this, [this] { feed(); });
        timer_->start(kFeedIntervalMs);
        return true;
    }

    // The null checks cover a start() that failed before the timer was made.
    void stop() {
        if (timer_)
            timer_->stop();
        if (sink_)
            sink_->stop();
    }

    void suspend() {
        suspended_ = true;
        sink_->suspend();
    }

    void resume() {
        suspended_ = false;
        sink_->resume();
        // Tops up the sink at once instead of waiting for the next tick.
        feed();
    }

    // Restarting the sink yields a new QIODevice, so output_ has to be replaced before the next
    // feed. A restarted sink would also play, so a pause in force is applied again.
    void discard() {
        sink_->stop();
        output_ = sink_->start();
        if (suspended_)
            sink_->suspend();
    }

    void setVolume(double volume) {
        volume_ = volume;
        sink_->setVolume(volume);
    }

  private:
    void feed() {
        if (suspended_ || !output_)
            return;
        qsizetype room = std::min<qsizetype>(sink_->bytesFree(), qsizetype(scratch_.size()));
        if (room > 0) {
            size_t got = ring_->read(scratch_.data(), size_t(room));
            if (got > 0)
                output_->write(reinterpret_cast<const char*>(scratch_.data()), qint64(got));
        }
        // A sink that is idle or suspended is not playing, so its fill level says nothing about
        // what is heard now.
        if (sink_->state() != QAudio::ActiveState)
            return;
        // With 96000 bytes read from the ring and 14400 still in the sink, the listener is at byte
        // 81600.
        qsizetype waiting = sink_->bufferSize() - sink_->bytesFree();
        uint64_t consumed = ring_->consumed();
        // The positions are unsigned: subtracting more than was consumed would wrap round to a
        // huge position.
        if (waiting < 0 || uint64_t(waiting) > consumed)
            return;
        // After a clear there is no time until playback reaches the next timed write, so nothing
        // is reported meanwhile.
        if (std::optional<ReferenceTime> t = ring_->streamTimeAt(consumed - uint64_t(waiting)))
            heard_(*t);
    }

    QAudioDevice device_;
    QAudioFormat format_;
    std::shared_ptr<AudioRing> ring_;
    std::function<void(ReferenceTime)> heard_;
    double volume_;
    QAudioSink* sink_ = nullptr;
    QIODevice* output_ = nullptr;
    QTimer* timer_ = nullptr;
    std::vector<uint8_t> scratch_;
    bool suspended_ = false;
};

}  // namespace

struct AudioDevice::Impl {
    QThread thread;
    Feeder* feeder = nullptr;  // lives on `thread`

    template <class F>
    void post(F work) {
        // The feeder is the context object, so the work runs on its thread, and is dropped if the
        // feeder is deleted first.
        QMetaObject::invokeMethod(feeder, std::move(work), Qt::QueuedConnection);
    }

    // The feeder is deleted on its own thread as the thread finishes (with its sink and timer).
    ~Impl() {
        if (!feeder || !thread.isRunning())
            return;
        // The sink is stopped while the event loop still runs, then the thread is ended and
        // joined, so `heard` is not called once this returns. Both waits would deadlock if the
        // device were destroyed on its own thread, for instance from within `heard`.
        Feeder* f = feeder;
        QMetaObject::invokeMethod(
            f, [f] { f->stop(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

std::unique_ptr<AudioDevice> AudioDevice::open(const PcmLayout& layout,
                                               std::shared_ptr<AudioRing> ring,
                                               std::function<void(ReferenceTime)> heard,
                                               double volume) {
    if (!QCoreApplication::instance() || !ring)
        return nullptr;
    // Tests and headless runs ask for the silent sink even where a sound server exists.
    if (qEnvironmentVariable("TESSALY_AUDIO_OUTPUT") == QLatin1String("none"))
        return nullptr;
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    QAudioFormat format;
    format.setSampleRate(int(layout.sampleRate));
    format.setChannelCount(layout.channels);
    format.setSampleFormat(sampleFormatOf(layout.sample));
    format.setChannelConfig(QAudioFormat::defaultChannelConfigForChannelCount(layout.channels));
    if (!device.isFormatSupported(format))
        return nullptr;

    auto impl = std::make_unique<Impl>();
    // Created without a parent, because moveToThread() refuses an object that has one.
    impl->feeder = new Feeder(device, format, std::move(ring), std::move(heard), volume);
    impl->feeder->moveToThread(&impl->thread);
    QObject::connect(&impl->thread, &QThread::finished, impl->feeder, &QObject::deleteLater);
    impl->thread.setObjectName(QStringLiteral("Audio Renderer"));
    impl->thread.start();
    bool started = false;
    Feeder* feeder = impl->feeder;
    // The blocking call needs the thread already running, and it is what allows `started` to be
    // captured by reference.
    QMetaObject::invokeMethod(
        feeder, [feeder, &started] { started = feeder->start(); }, Qt::BlockingQueuedConnection);
    if (!started)
        return nullptr;  // the Impl stops the thread
    return std::unique_ptr<AudioDevice>(new AudioDevice(layout, std::move(impl)));
}

// This and the controls below capture the feeder pointer, not `this`, so queued work doesn't refer
// to the AudioDevice.
void AudioDevice::suspend() {
    Feeder* f = impl_->feeder;
    impl_->post([f] { f->suspend(); });
}

void AudioDevice::resume() {
    Feeder* f = impl_->feeder;
    impl_->post([f] { f->resume(); });
}

void AudioDevice::discard() {
    Feeder* f = impl_->feeder;
    impl_->post([f] { f->discard(); });
}

void AudioDevice::setVolume(double linear) {
    Feeder* f = impl_->feeder;
    impl_->post([f, linear] { f->setVolume(linear); });
}

}  // namespace tessaly

#else  // built without Qt Multimedia: there is never a device, the renderer is a silent sink

namespace tessaly {

struct AudioDevice::Impl {};

std::unique_ptr<AudioDevice> AudioDevice::open(const PcmLayout&, std::shared_ptr<AudioRing>,
                                               std::function<void(ReferenceTime)>, double) {
    return nullptr;
}

void AudioDevice::suspend() {}
void AudioDevice::resume() {}
void AudioDevice::discard() {}
void AudioDevice::setVolume(double) {}

}  // namespace tessaly

#endif

namespace tessaly {

AudioDevice::AudioDevice(const PcmLayout& layout, std::unique_ptr<Impl> impl)
    : layout_(layout), impl_(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
AudioDevice::~AudioDevice() = default;

}  // namespace tessaly
