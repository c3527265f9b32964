// Feeds arbitrary bytes to the plug-in state restore: a host may hand over anything.
//
// An input is one blob, or several joined by stepSeparator, which an engine in a new
// engine's state restores in turn, as a host restoring one project or preset after
// another. Each input thus reproduces on its own, whatever ran before it. The engines are
// not constructed anew for each input: one is kept and brought back to a new engine's
// state (StateFuzzChecks.h) when an input changed it, which a unit test holds to what
// these checks observe. After every step:
//  - the MIDI-learn map keeps its invariants;
//  - the saved state restores to itself: save -> restore -> save gives the same bytes,
//    and the parameters, bindings and lane flags are those that were saved;
//  - the saved blob passes the blob check and gives a new engine the same state;
//  - the step's last bytes, as controller messages, drive the restored bindings.
// A step that a new engine refuses leaves it new; the round trip of a new engine's own
// state runs for the first such step and is known after it.
//
// History phase (set TARNWELL_STATE_FUZZ_HISTORY=1): one more engine lives across
// inputs and gets every input's steps as well, so states that only a sequence of inputs
// builds are reached too. It is brought back to a new engine's state before it would
// hold more steps than one input may have. When one of its checks fails, the steps it had
// since then are written, joined by stepSeparator, as one file next to libFuzzer's crash
// files (-artifact_prefix): that file reproduces the failure on its own.

#include "fuzz/StateFuzzChecks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace stateFuzz;

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "StateFuzzer: check failed: %s\n", what);
    std::abort();
}

//==============================================================================
struct History
{
    ReusedEngine engine;
    std::vector<Bytes> steps; // every step since the engine was last as new
    std::string artifactPrefix;

    void run (const std::uint8_t* data, std::size_t size, NewEngineProbe& probe)
    {
        const auto inputSteps = splitSteps (data, size);
        if (steps.size() + inputSteps.size() > maxStepsPerInput)
        {
            engine.renewIfUsed();
            steps.clear();
        }
        for (const auto& [stepData, stepSize] : inputSteps)
            steps.emplace_back (stepData, stepData + stepSize);

        if (const auto* failure = runSteps (engine, probe, inputSteps))
        {
            writeReproduction();
            fail (failure);
        }
    }

    void writeReproduction() const
    {
        Bytes file;
        for (const auto& step : steps)
        {
            if (&step != &steps.front())
                file.insert (file.end(), std::begin (stepSeparator), std::end (stepSeparator));
            file.insert (file.end(), step.begin(), step.end());
        }

        // A step that ends in the separator's first bytes would be split differently.
        const auto replayed = splitSteps (file.data(), file.size());
        bool same = replayed.size() == steps.size();
        for (std::size_t i = 0; same && i < steps.size(); ++i)
            same = replayed[i].second == steps[i].size()
                   && std::equal (steps[i].begin(), steps[i].end(), replayed[i].first);
        if (! same)
            std::fprintf (stderr, "StateFuzzer: the steps run into the separator; the file below may not "
                                  "split into the same steps\n");

        std::uint64_t hash = 14695981039346656037ull; // FNV-1a, to name the file by its content
        for (auto byte : file)
            hash = (hash ^ byte) * 1099511628211ull;
        char name[64];
        std::snprintf (name, sizeof (name), "history-%zu-steps-%016llx", steps.size(), (unsigned long long) hash);
        const auto path = artifactPrefix + name;

        if (auto* out = std::fopen (path.c_str(), "wb"))
        {
            std::fwrite (file.data(), 1, file.size(), out);
            std::fclose (out);
            std::fprintf (stderr, "StateFuzzer: the history engine's steps since it was new are in %s; "
                                  "run the target on that file to reproduce\n", path.c_str());
        }
        else
            std::fprintf (stderr, "StateFuzzer: could not write %s\n", path.c_str());
    }
};

/** The engine each input runs on, and the one a saved blob is given to as to a new engine.
    Kept for the whole run and never destroyed: the process ends inside libFuzzer. */
struct Engines
{
    ReusedEngine input;
    NewEngineProbe probe;
};
Engines* engines = nullptr;
std::unique_ptr<History> history;
} // namespace

// libFuzzer's entry points, declared as its driver declares them.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t);

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // Kept for the whole run and never destroyed: the process ends inside libFuzzer.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    engines = new Engines();

    const char* historySetting = std::getenv ("TARNWELL_STATE_FUZZ_HISTORY");
    if (historySetting != nullptr && std::strcmp (historySetting, "0") != 0 && *historySetting != 0)
    {
        history = std::make_unique<History>();
        const std::string prefixFlag = "-artifact_prefix=";
        for (int i = 1; i < *argc; ++i)
            if (std::strncmp ((*argv)[i], prefixFlag.c_str(), prefixFlag.size()) == 0)
                history->artifactPrefix = (*argv)[i] + prefixFlag.size();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    // The engine is as new: it was made so after the previous input (or just constructed).
    // Renewing it here rather than before the next input frees what this input allocated
    // within this input (libFuzzer runs an input again when it allocated more than it freed).
    // An input whose every step was refused left it new, and it is not renewed.
    if (const auto* failure = runSteps (engines->input, engines->probe, splitSteps (data, size)))
        fail (failure);
    engines->input.renewIfUsed();

    if (history != nullptr)
        history->run (data, size, engines->probe);
    return 0;
}
