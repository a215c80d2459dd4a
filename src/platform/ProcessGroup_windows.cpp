#include "platform/ProcessGroup.h"
#include "platform/WideText_windows.h"

#include <map>
#include <mutex>
#include <tlhelp32.h>

namespace platform {
namespace {

// The job of each command still running, by its process id.
std::mutex gJobsMutex;
std::map<std::int64_t, HANDLE> gJobs;

// While this program holds the job, closing it (this program ending, however
// it ends) ends the command and its children, as killing the group does.
HANDLE newJob() {
    const HANDLE lJob = ::CreateJobObjectW(nullptr, nullptr);
    if (!lJob)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION lLimits{};
    lLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(lJob, JobObjectExtendedLimitInformation, &lLimits,
                                   sizeof lLimits)) {
        ::CloseHandle(lJob);
        return nullptr;
    }
    return lJob;
}

// A process started suspended has its first thread and no other.
void resume(DWORD aPid) {
    const HANDLE lSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (lSnapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 lEntry{};
    lEntry.dwSize = sizeof lEntry;
    for (BOOL lMore = ::Thread32First(lSnapshot, &lEntry); lMore;
         lMore = ::Thread32Next(lSnapshot, &lEntry)) {
        if (lEntry.th32OwnerProcessID != aPid)
            continue;
        if (const HANDLE lThread =
                ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, lEntry.th32ThreadID)) {
            ::ResumeThread(lThread);
            ::CloseHandle(lThread);
        }
    }
    ::CloseHandle(lSnapshot);
}

HANDLE takeJob(std::int64_t aPid) {
    const std::lock_guard lGuard(gJobsMutex);
    const auto lFound = gJobs.find(aPid);
    if (lFound == gJobs.end())
        return nullptr;
    const HANDLE lJob = lFound->second;
    gJobs.erase(lFound);
    return lJob;
}

} // namespace

// The group is made right after the start, on Windows.
void enterOwnProcessGroup() {}

unsigned long groupedCreationFlags() {
    return CREATE_SUSPENDED;
}

bool adoptIntoProcessGroup(std::int64_t aPid) {
    if (aPid <= 0)
        return false;
    HANDLE lJob = newJob();
    const HANDLE lProcess =
        ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(aPid));
    const bool lAdopted = lJob && lProcess && ::AssignProcessToJobObject(lJob, lProcess);
    if (lProcess)
        ::CloseHandle(lProcess);
    if (lAdopted) {
        const std::lock_guard lGuard(gJobsMutex);
        gJobs[aPid] = lJob;
    } else if (lJob) {
        ::CloseHandle(lJob);
    }
    resume(DWORD(aPid));
    return lAdopted;
}

void killProcessGroup(std::int64_t aPid) {
    if (aPid <= 0)
        return;
    const std::lock_guard lGuard(gJobsMutex);
    const auto lFound = gJobs.find(aPid);
    if (lFound != gJobs.end())
        ::TerminateJobObject(lFound->second, 1);
}

void releaseProcessGroup(std::int64_t aPid) {
    const HANDLE lJob = takeJob(aPid);
    if (!lJob)
        return;
    // A command that ended by itself may have started the miner anew: the
    // job lets go of it before it is closed.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION lLimits{};
    ::SetInformationJobObject(lJob, JobObjectExtendedLimitInformation, &lLimits, sizeof lLimits);
    ::CloseHandle(lJob);
}

} // namespace platform
