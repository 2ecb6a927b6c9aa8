// Start-up of each program, from process start until its window is mapped and first painted,
// and its peak resident memory, against two baselines, in interleaved rounds under one X
// server. Paint is seen through the DAMAGE extension. Usage:
//   startup_bench BIN_DIR BENCH_DIR [ROUNDS [FILES [BEFORE_BIN_DIR]]]
//   startup_bench --wine WINDOWS_BIN_DIR [ROUNDS [FILES]]
// FILES: "typical" (30 short records in each file, the default), "none" (no data files yet)
// or "largest" (the largest register the editor accepts); BEFORE_BIN_DIR: the editors of
// another build, measured in the same rounds. With no data files the editors are timed to the
// first paint of their start-up message, against plain controls that show a message box of
// the same text after their first paint; with the largest register, the register editor
// against plain controls that read and split the same bytes before they show (the marks
// editor, which reads no register, against plain controls). Each round starts the programs in
// an order turned by one from the round before. With --wine, the Windows programs and their
// baseline in WINDOWS_BIN_DIR (as shipped: stripped) under Wine (in WINEPREFIX, its server
// started), with the data files in its C:.
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double ms = 0;
    double peakMiB = 0;
};

struct Program {
    std::string name;
    std::string path;
    int width, height;
    std::vector<std::string> args = {};
    // Timed to the first paint of the message box that it shows after its window.
    bool toMessage = false;
    // The plain program that does the same work, which its ratios are taken against.
    std::string floor = {};
};

// Set for the Windows build: its programs start under Wine.
bool g_wine = false;

// Starts PROGRAM and waits (at most 20 s) for a window of its size to be mapped and painted.
bool measure(xcb_connection_t* x, const Program& program, const std::string& home, Sample& out) {
    std::vector<std::string> env = {"HOME=" + home, "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8",
                                    "XDG_RUNTIME_DIR=" + home + "/runtime"};
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("XAUTHORITY=", 0) == 0 ||
            s.rfind("PATH=", 0) == 0 || s.rfind("WINE", 0) == 0) {
            env.push_back(s);
        }
    }
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> words;
    if (g_wine) words.push_back("wine");
    words.push_back(program.path);
    words.insert(words.end(), program.args.begin(), program.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    std::map<xcb_window_t, xcb_damage_damage_t> damages;
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return false;
    }

    bool done = false;
    xcb_window_t target = XCB_NONE;
    xcb_window_t message = XCB_NONE;  // a window of another size, large enough to be a box
    bool windowPainted = false;
    const auto deadline = start + std::chrono::seconds(20);
    while (!done && Clock::now() < deadline) {
        xcb_flush(x);
        pollfd p{xcb_get_file_descriptor(x), POLLIN, 0};
        poll(&p, 1, 50);
        while (xcb_generic_event_t* ev = xcb_poll_for_event(x)) {
            const std::uint8_t type = ev->response_type & 0x7F;
            if (type == XCB_CREATE_NOTIFY) {
                auto* c = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                // Watch every new top-level window for its first drawing from creation on.
                const xcb_damage_damage_t d = xcb_generate_id(x);
                xcb_damage_create(x, d, c->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                damages[c->window] = d;
                if (c->width == program.width && c->height == program.height) target = c->window;
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                if (c->width == program.width && c->height == program.height) {
                    target = c->window;
                } else if (windowPainted && c->window != target && c->width > 100 &&
                           c->height > 50) {
                    message = c->window;
                }
            } else if (type ==
                       xcb_get_extension_data(x, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY) {
                auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
                if (d->drawable == target) windowPainted = true;
                if (program.toMessage ? message != XCB_NONE && d->drawable == message
                                      : d->drawable == target) {
                    out.ms =
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    done = true;
                }
                xcb_damage_subtract(x, d->damage, XCB_NONE, XCB_NONE);
            }
            free(ev);
        }
    }
    kill(pid, SIGTERM);
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    out.peakMiB = usage.ru_maxrss / 1024.0;
    for (auto& [w, d] : damages) xcb_damage_destroy(x, d);
    xcb_flush(x);
    return done;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The largest register the editor accepts: 30 lines of four parts of 32767 characters.
std::string largestRegister() {
    const std::string part(32767, 'x');
    const std::string marks = "1." + std::string(32765, '0');
    std::string line = "\"" + part + "  " + part + "  " + part + "  " + marks + "  \"\r\n";
    std::string out;
    for (int i = 0; i < 30; ++i) out += line;
    return out;
}

std::string records(bool marks) {
    std::string out;
    for (int i = 1; i <= 30; ++i) {
        out += marks ? std::to_string(500 + i) + ",80,75,90\r\n"
                     : "\"" + std::to_string(500 + i) + "  Okonkwo  Chidinma  77.5  \"\r\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: startup_bench BIN_DIR BENCH_DIR [ROUNDS [FILES [BEFORE_BIN_DIR]]]\n"
                     "       startup_bench --wine WINDOWS_BIN_DIR [ROUNDS [FILES]]\n");
        return 64;
    }
    g_wine = std::string(argv[1]) == "--wine";
    if (g_wine && std::getenv("WINEPREFIX") == nullptr) {
        std::fprintf(stderr, "--wine needs WINEPREFIX\n");
        return 64;
    }
    // The Windows build keeps its programs and baselines in one folder, named .exe.
    const std::string bin = argv[g_wine ? 2 : 1], bench = g_wine ? bin : argv[2];
    const std::string exe = g_wine ? ".exe" : "";
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
    const std::string files = argc > 4 ? argv[4] : "typical";
    if (files != "typical" && files != "none" && files != "largest") {
        std::fprintf(stderr, "FILES is typical, none or largest\n");
        return 64;
    }
    std::vector<Program> programs = {
        {"plain controls", bench + "/plain_controls" + exe, 544, 495},
        {"Quorvel1", bin + "/Quorvel1" + exe, 544, 495},
        {"Quorvel2", bin + "/Quorvel2" + exe, 544, 495},
    };
    if (!g_wine)
        programs.insert(programs.begin(), {"bare window", bench + "/bare_window", 544, 495});
    const auto home =
        std::filesystem::temp_directory_path() / ("klas-startup-" + std::to_string(getpid()));
    // The register as the programs name it: under Wine, on its drive C:.
    const std::string registerPath =
        g_wine ? "C:\\klas318\\k318_info.dat" : (home / "klas318" / "k318_info.dat").string();
    const auto isEditor = [](const Program& p) { return p.name.rfind("Quorvel", 0) == 0; };
    if (files == "none") {
        // The editors' message for a missing register, in a box after plain controls' paint.
        const std::string message = "There is no data file yet. It will be created as\n" +
                                    registerPath + "\nwhen you first save your updates.";
        programs.insert(programs.begin() + 1, {"plain message",
                                               bench + "/plain_controls" + exe,
                                               544,
                                               495,
                                               {"--message", message},
                                               true});
        for (Program& p : programs) p.toMessage = p.toMessage || isEditor(p);
    } else if (files == "largest") {
        programs.insert(
            programs.begin() + 1,
            {"plain parse", bench + "/plain_controls" + exe, 544, 495, {"--parse", registerPath}});
    }
    // Without a register the viewer only says so and ends.
    if (files != "none") programs.push_back({"Brisquel", bin + "/Brisquel" + exe, 491, 314});
    if (argc > 5 && !g_wine) {
        const bool toMessage = files == "none";
        programs.push_back(
            {"Quorvel1 before", std::string(argv[5]) + "/Quorvel1", 544, 495, {}, toMessage});
        programs.push_back(
            {"Quorvel2 before", std::string(argv[5]) + "/Quorvel2", 544, 495, {}, toMessage});
    }
    // Each editor's floor: the register editor reads the register, the marks editor does not.
    for (Program& p : programs) {
        if (!isEditor(p)) continue;
        const bool readsRegister = p.name.rfind("Quorvel1", 0) == 0;
        p.floor = files == "none"                       ? "plain message"
                  : files == "largest" && readsRegister ? "plain parse"
                                                        : "plain controls";
    }

    // Drive C: is the Wine prefix's own; elsewhere the home folder.
    const std::filesystem::path drive =
        g_wine ? std::filesystem::path(std::getenv("WINEPREFIX")) / "drive_c" : home;
    std::filesystem::remove_all(drive / "klas318");  // what a run before left
    std::filesystem::create_directories(drive / "klas318");
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    if (files == "typical") {
        std::ofstream(drive / "klas318" / "k318_info.dat", std::ios::binary) << records(false);
        std::ofstream(drive / "klas318" / "k318_assg_info.dat", std::ios::binary) << records(true);
    } else if (files == "largest") {
        std::ofstream(drive / "klas318" / "k318_info.dat", std::ios::binary) << largestRegister();
        std::ofstream(drive / "klas318" / "k318_assg_info.dat", std::ios::binary) << records(true);
    }

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    std::map<std::string, std::vector<double>> ms, mib;
    for (int round = 0; round <= rounds; ++round) {
        // Turned by one each round, so that none always starts after the same other.
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Program& p = programs[(i + static_cast<std::size_t>(round)) % programs.size()];
            Sample s;
            if (!measure(x, p, home.string(), s)) {
                std::fprintf(stderr, "%s: no painted window within 20 s\n", p.name.c_str());
                return 1;
            }
            if (round == 0) continue;  // the first round warms the caches
            ms[p.name].push_back(s.ms);
            mib[p.name].push_back(s.peakMiB);
        }
    }
    std::filesystem::remove_all(home);
    if (g_wine) std::filesystem::remove_all(drive / "klas318");

    const double controlsMs = median(ms["plain controls"]),
                 controlsMiB = median(mib["plain controls"]);
    // Under Wine there is no bare window: the ratios to it are to the plain controls.
    const char* bare = g_wine ? "plain controls" : "bare window";
    const double bareMs = median(ms[bare]), bareMiB = median(mib[bare]);
    std::printf("%d rounds, medians, data files: %s\n", rounds, files.c_str());
    std::printf("%-15s %9s %9s %12s %12s %10s %10s\n", "program", "start ms", "peak MiB",
                "ms/controls", "MiB/controls", "ms/bare", "MiB/bare");
    for (const Program& p : programs) {
        const double t = median(ms[p.name]), m = median(mib[p.name]);
        std::printf("%-15s %9.1f %9.1f %12.2f %12.2f %10.2f %10.2f\n", p.name.c_str(), t, m,
                    t / controlsMs, m / controlsMiB, t / bareMs, m / bareMiB);
    }
    // Each editor against the plain program that does the same work, round by round: the
    // median ratio and the 10th and 90th percentiles of the rounds' ratios.
    std::printf("\nagainst the plain program that does the same work, round by round:\n");
    for (const Program& p : programs) {
        if (p.floor.empty()) continue;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < ms[p.name].size(); ++i) {
            ratios.push_back(ms[p.name][i] / ms[p.floor][i]);
        }
        std::sort(ratios.begin(), ratios.end());
        const auto at = [&](double q) {
            return ratios[static_cast<std::size_t>(q * static_cast<double>(ratios.size() - 1))];
        };
        std::printf("%-15s %5.2f (%.2f to %.2f) against %s\n", p.name.c_str(), median(ratios),
                    at(0.1), at(0.9), p.floor.c_str());
    }
    return 0;
}
