#pragma once

// What the benches share: contenders timed in rounds that run each of them, and the rounds'
// ratios of the first to each of the others as rows of a Markdown table.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace klas::bench {

inline double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double at = p * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

struct Contender {
    std::string name;
    std::function<void()> work;
    std::function<void()> before = {};  // before each run, not timed
};

// Each contender's times, one a round, in milliseconds a run of its work done TIMES over.
// Each round runs them in an order turned by one from the round before, then in the reverse
// of that order, and a round's time of each is the mean of its two: so that none always
// follows another's sync, and a load on the machine that rises or falls through a round
// weighs on all alike. A first round, not kept, warms the caches.
inline std::vector<std::vector<double>> timeInRounds(const std::vector<Contender>& contenders,
                                                     int rounds, int times = 1) {
    const std::size_t n = contenders.size();
    std::vector<std::vector<double>> kept(n);
    for (int round = -1; round < rounds; ++round) {
        std::vector<double> sum(n, 0.0);
        for (std::size_t pass = 0; pass < 2 * n; ++pass) {
            const std::size_t step = pass < n ? pass : 2 * n - 1 - pass;
            const std::size_t which = (step + static_cast<std::size_t>(round + 1)) % n;
            if (contenders[which].before) contenders[which].before();
            sum[which] += millisecondsOf([&] {
                for (int i = 0; i < times; ++i) contenders[which].work();
            });
        }
        if (round < 0) continue;
        for (std::size_t i = 0; i < n; ++i) kept[i].push_back(sum[i] / 2 / times);
    }
    return kept;
}

// How many times WORK is to be done in a run to take about TARGET milliseconds.
inline int timesFor(const std::function<void()>& work, double target) {
    int times = 1;
    for (;;) {
        const double ms = millisecondsOf([&] {
            for (int i = 0; i < times; ++i) work();
        });
        if (ms >= target / 4 || times >= 1 << 20) {
            return std::max(1, static_cast<int>(times * target / std::max(ms, 1e-6)));
        }
        times *= 4;
    }
}

// The first of CONTENDERS against each of the others, in ROUNDS rounds of runs that each do
// the work TIMES over, as rows of the table "| what | floor | ours | floor | ratio | 10th to
// 90th percentile |": the medians of both (in milliseconds, or microseconds with MICRO) and the
// median of the rounds' ratios with its spread.
// Set when a contender's times spread more than twofold over the rounds (their 90th
// percentile over their 10th): the machine or its disk was busy, which a round's order cannot
// make weigh alike on all when it comes in bursts shorter than a run.
inline bool g_busy = false;

inline void compare(const std::string& what, const std::vector<Contender>& contenders, int rounds,
                    int times = 1, bool micro = false) {
    const auto kept = timeInRounds(contenders, rounds, times);
    for (const auto& times : kept) {
        if (percentile(times, 0.9) > 2 * percentile(times, 0.1)) g_busy = true;
    }
    const double unit = micro ? 1000.0 : 1.0;
    for (std::size_t i = 1; i < contenders.size(); ++i) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < kept[0].size(); ++r) ratios.push_back(kept[0][r] / kept[i][r]);
        std::printf("| %s | %s | %.*f | %.*f | %.2f | %.2f to %.2f |\n", what.c_str(),
                    contenders[i].name.c_str(), micro ? 1 : 3, percentile(kept[0], 0.5) * unit,
                    micro ? 1 : 3, percentile(kept[i], 0.5) * unit, percentile(ratios, 0.5),
                    percentile(ratios, 0.1), percentile(ratios, 0.9));
    }
    std::fflush(stdout);
}

// What the bench says at its end when the machine was busy.
inline void sayIfBusy() {
    if (!g_busy) return;
    std::printf(
        "\nThe times of a contender spread more than twofold over the rounds: the machine or "
        "its disk was busy, and the figures are not to be taken; run again.\n");
}

}  // namespace klas::bench
