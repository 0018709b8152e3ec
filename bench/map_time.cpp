// Milliseconds from launching a program to a window of its own (_NET_WM_PID) being viewable on the X server in
// DISPLAY; prints one line per launch and the median. Usage: map_time RUNS PROGRAM [ARGS...]
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

xcb_atom_t pidAtom = XCB_ATOM_NONE;

bool viewableOf(xcb_connection_t* c, xcb_window_t w, uint32_t pid, int depth) {
    auto* attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attr);
    if (viewable && depth > 0) {
        auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool match = prop && xcb_get_property_value_length(prop) == 4 &&
                           *static_cast<const uint32_t*>(xcb_get_property_value(prop)) == pid;
        free(prop);
        if (match)
            return true;
    }
    if (depth >= 2 || (depth > 0 && !viewable))
        return false;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    bool found = false;
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
        found = viewableOf(c, children[i], pid, depth + 1);
    free(tree);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const char atomName[] = "_NET_WM_PID";
    if (auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof atomName - 1, atomName), nullptr)) {
        pidAtom = reply->atom;
        free(reply);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        double ms = -1;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            if (viewableOf(c, root, uint32_t(child), 0)) {
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        std::printf("launch %d: %.0f ms\n", run + 1, ms);
        times.push_back(ms);
        // Let the single-instance lock and the display settle before the next launch.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.0f ms\n", times[times.size() / 2]);
    xcb_disconnect(c);
    return 0;
}
