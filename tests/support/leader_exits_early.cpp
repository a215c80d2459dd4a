// A process whose first thread ends while another goes on working: the
// kernel then shows it in state Z, yet it still runs.
#include <pthread.h>
#include <unistd.h>

namespace {
void* Work(void*) {
    sleep(120);
    return nullptr;
}
} // namespace

int main() {
    pthread_t worker;
    if (pthread_create(&worker, nullptr, Work, nullptr) != 0)
        return 1;
    pthread_exit(nullptr);
}
