/*
 * Lists calls made outside the contract, each with a title and a body to run in a session. A body
 * does its set-up in the Setup phase, switches to Probe just before the call being tried and,
 * where it cleans up, to Teardown after it. That order lets a reader of the run tell a fault of
 * the probed call from one around it. When set-up fails, the body returns without entering the
 * Probe phase.
 */
#include "Probes.h"

#include "Buffers.h"
#include "Session.h"

namespace check {
namespace {

bool Started(Session& s) {
    s.SetPhase(Phase::Setup);
    return s.Start();
}

void Probing(Session& s) {
    s.SetPhase(Phase::Probe);
}

void Stopped(Session& s) {
    s.SetPhase(Phase::Teardown);
    s.Stop();
}

// Channel and gain are template arguments, so each pair gives a plain function taking only the
// session, which can stand in the table beside the lambdas.
template <int Channel, int Gain> void BadGain(Session& s) {
    if (!Started(s))
        return;
    Probing(s);
    s.SetGain(Channel, Gain);
    Stopped(s);
}

} // namespace

const std::vector<Probe>& Probes() {
    static const std::vector<Probe> probes{
        {"ReadData before StartDevice",
         [](Session& s) {
             // Made before the phase changes, so that only the read falls under Probe.
             RoomyBuffer buffer;
             Probing(s);
             buffer.Read(s);
         }},
        {"SetGain(1, 1) before StartDevice",
         [](Session& s) {
             Probing(s);
             s.SetGain(1, 1);
         }},
        {"LEDon before StartDevice",
         [](Session& s) {
             Probing(s);
             s.LedOn();
         }},
        {"StopDevice before StartDevice",
         [](Session& s) {
             Probing(s);
             s.Stop();
         }},
        {"StartDevice twice",
         [](Session& s) {
             if (!Started(s))
                 return;
             Probing(s);
             s.Start();
             Stopped(s);
         }},
        {"StartDevice again after StopDevice",
         [](Session& s) {
             // This StopDevice still belongs to set-up; only the second start is the probe.
             if (!Started(s) || !s.Stop())
                 return;
             Probing(s);
             s.Start();
             Stopped(s);
         }},
        {"ReadData after StopDevice",
         [](Session& s) {
             if (!Started(s) || !s.Stop())
                 return;
             RoomyBuffer buffer;
             Probing(s);
             buffer.Read(s);
         }},
        {"ReadData into a null pointer",
         [](Session& s) {
             if (!Started(s))
                 return;
             Probing(s);
             s.Read(nullptr);
             Stopped(s);
         }},
        {"SetGain(0, 1), channel 0", BadGain<0, 1>},
        {"SetGain(5, 1), channel 5", BadGain<5, 1>},
        {"SetGain(1, 3), gain 3", BadGain<1, 3>},
        {"SetGain(1, 0), gain 0", BadGain<1, 0>},
    };
    return probes;
}

} // namespace check
