// A small JACK client for the smoke test: plays a sine into another client's inputs,
// records what comes back from its outputs and says whether the signal came through.
//
//   JackLoopProbe <client> <seconds>
//
// It connects its two outputs to <client>:in_1 and <client>:in_2 and <client>:out_1 and
// <client>:out_2 to its two inputs, lets the connections settle, then measures for
// <seconds>. It passes (exit 0) when both channels come back at the level they were sent
// (within 0.5 dB: the effect's default settings pass the signal at unity) and at the
// sine's frequency, with every sample finite. The server is the one JACK_DEFAULT_SERVER
// names; it never starts one.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
constexpr int channels = 2;
constexpr double sineHz = 441.0;
constexpr double sineAmplitude = 0.25; // -12 dBFS: far from any clipping
constexpr double settleSeconds = 0.25; // connections, the engine's smoothing and one period or two of latency
constexpr double levelToleranceDb = 0.5;
constexpr double frequencyToleranceHz = 5.0;

struct Probe
{
    jack_port_t* outputs[channels] {};
    jack_port_t* inputs[channels] {};
    double sampleRate = 48000.0;
    double phase = 0.0;

    // Written by the process thread only; read after the client is deactivated.
    long long framesSeen = 0, settleFrames = 0, measureFrames = 0;
    double sentEnergy[channels] {}, receivedEnergy[channels] {};
    long long upwardCrossings[channels] {};
    float previous[channels] {};
    bool allFinite = true;
    std::atomic<bool> done { false };
};

int process (jack_nframes_t frames, void* arg)
{
    auto& p = *static_cast<Probe*> (arg);
    float* out[channels];
    const float* in[channels];
    for (int c = 0; c < channels; ++c)
    {
        out[c] = static_cast<float*> (jack_port_get_buffer (p.outputs[c], frames));
        in[c] = static_cast<const float*> (jack_port_get_buffer (p.inputs[c], frames));
    }

    const double step = 2.0 * M_PI * sineHz / p.sampleRate;
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const auto sent = (float) (sineAmplitude * std::sin (p.phase));
        p.phase = std::fmod (p.phase + step, 2.0 * M_PI);

        const long long n = p.framesSeen++;
        const bool measuring = n >= p.settleFrames && n < p.settleFrames + p.measureFrames;
        for (int c = 0; c < channels; ++c)
        {
            out[c][i] = sent;
            const float received = in[c][i];
            if (! measuring)
                continue;
            p.allFinite = p.allFinite && std::isfinite (received);
            p.sentEnergy[c] += (double) sent * sent;
            p.receivedEnergy[c] += (double) received * received;
            if (p.previous[c] < 0.0f && received >= 0.0f)
                ++p.upwardCrossings[c];
            p.previous[c] = received;
        }
    }

    if (p.framesSeen >= p.settleFrames + p.measureFrames)
        p.done.store (true);
    return 0;
}

bool connect (jack_client_t* client, const std::string& from, const std::string& to)
{
    if (jack_connect (client, from.c_str(), to.c_str()) == 0)
        return true;
    std::fprintf (stderr, "cannot connect %s to %s\n", from.c_str(), to.c_str());
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: JackLoopProbe <client> <seconds>\n");
        return 2;
    }
    const std::string target = argv[1];
    const double seconds = std::atof (argv[2]);

    jack_status_t status {};
    auto* client = jack_client_open ("tarnwell-loop-probe", JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "cannot open a JACK client (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    Probe probe;
    probe.sampleRate = jack_get_sample_rate (client);
    probe.settleFrames = (long long) (settleSeconds * probe.sampleRate);
    probe.measureFrames = (long long) (seconds * probe.sampleRate);

    bool ok = true;
    for (int c = 0; c < channels; ++c)
    {
        const auto number = std::to_string (c + 1);
        probe.outputs[c] = jack_port_register (client, ("send_" + number).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsOutput, 0);
        probe.inputs[c] = jack_port_register (client, ("return_" + number).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                              JackPortIsInput, 0);
        ok = ok && probe.outputs[c] != nullptr && probe.inputs[c] != nullptr;
    }

    ok = ok && jack_set_process_callback (client, process, &probe) == 0 && jack_activate (client) == 0;
    for (int c = 0; ok && c < channels; ++c)
    {
        const auto number = std::to_string (c + 1);
        ok = connect (client, jack_port_name (probe.outputs[c]), target + ":in_" + number)
             && connect (client, target + ":out_" + number, jack_port_name (probe.inputs[c]));
    }

    // Generous: the dummy driver runs in real time, but a loaded machine may be slower.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration<double> (settleSeconds + seconds + 10.0);
    while (ok && ! probe.done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    const bool finished = probe.done.load();
    jack_deactivate (client);
    jack_client_close (client);

    if (! ok)
        return 1;
    if (! finished)
    {
        std::fprintf (stderr, "the server processed too little audio in time\n");
        return 1;
    }

    bool pass = probe.allFinite;
    for (int c = 0; c < channels; ++c)
    {
        const double levelDb = probe.receivedEnergy[c] > 0.0
                                   ? 10.0 * std::log10 (probe.receivedEnergy[c] / probe.sentEnergy[c])
                                   : -HUGE_VAL;
        const double frequency = (double) probe.upwardCrossings[c] / seconds;
        std::printf ("channel %d: %+.2f dB, %.1f Hz\n", c + 1, levelDb, frequency);
        pass = pass && std::abs (levelDb) <= levelToleranceDb
               && std::abs (frequency - sineHz) <= frequencyToleranceHz;
    }
    if (! probe.allFinite)
        std::printf ("a returned sample was not finite\n");
    return pass ? 0 : 1;
}
