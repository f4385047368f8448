#pragma once
// The process set-up of the window benchmarks, done once: this thread as the window thread, the interned names and
// a key-value store in a fresh folder /tmp/<name>-<pid>.

#include <filesystem>
#include <string>
#include <unistd.h>

#include "../common/EngineBenchSetUp.h"
#include "storage/Dorvik.h"

inline void setUpWindowBench(const char* name) {
    static bool done = [name] {
        setUpEngineBench();
        const std::string root = "/tmp/" + std::string(name) + "-" + std::to_string(getpid()) + "/.kvstorage";
        std::filesystem::create_directories(root);
        tovri::Dorvik::initializeDorvik(tovri::stringT(root.c_str()), 3);
        return true;
    }();
    (void)done;
}
