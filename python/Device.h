#pragma once

#include "DeviceFacts.h"
#include "Fault.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <thread>

namespace py = pybind11;

// One session with the device, StartDevice to StopDevice: Python's
// tarvikd.Device. Every call goes through the device actions of controls/, as
// the window's do, with the interpreter lock released. All run with the lock
// held otherwise, so the lock guards the members.
class Device {
public:
    // StartDevice. Refused while another Device of the process is open.
    Device();
    // Dropped while still open: stopped, with a ResourceWarning, as a file
    // is; dropped on another thread, only the warning.
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    Device(Device&&) = delete;
    Device& operator=(Device&&) = delete;

    // StopDevice, once; a fault leaves the device started for another try.
    void Close();
    bool Closed() const { return !started_; }
    // Leaving a with block: Close, whose fault is raised, or noted on the
    // exception the block raised (None when it raised none).
    void Exit(const py::handle& exception);

    // The window's gain groups and LED box: a call only for a change. After
    // a fault the new choice stands, as the window's control keeps showing it.
    void SetGain(const py::handle& channel, const py::handle& gain);
    py::tuple Gains() const;
    bool Led() const { return led_; }
    void SetLed(const py::handle& on);

    // count samples as rows of entries 0 to 5. A fault raises DeviceError
    // with the rows read before it; a signal's exception (Ctrl+C) is raised
    // within a few tens of milliseconds.
    py::array_t<int32_t> Read(const py::handle& count);
    // Checks what Read needs before any call: the device usable, count >= min.
    py::ssize_t CheckedCount(const py::handle& count, long long min) const;

private:
    void RequireUsable() const;
    // StopDevice; closed unless it raised.
    std::optional<Fault> Stop();
    // Runs one library call with the interpreter lock released.
    template <class Work> std::optional<Fault> Call(tarvikd::Function function, Work work);

    bool started_ = false;
    bool busy_ = false;
    bool led_ = false;
    // Each channel's chosen item of GainSteps; item 0, gain 1, at start.
    std::array<int, tarvikd::Channels> gainItems_{};
    std::thread::id thread_;
};
