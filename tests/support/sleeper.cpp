// Waits as many seconds as its argument says (120 without one), as sleep
// does: a process the tests can start under any name.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    std::this_thread::sleep_for(std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 120));
    return 0;
}
