#pragma once
// Libraries loaded at run time: the GPU vendors' telemetry libraries, which
// exist only where their drivers are installed.
#include <string>

namespace platform {

// Loads a library. A bare file name goes through the system's normal library
// search. Returns nullptr on failure and puts the loader's reason in aError.
void* loadLibrary(const std::string& aName, std::string& aError);

// Loads a library installed with the program or the system, as loadLibrary
// does, but on Windows a bare file name is looked for only beside the
// program and in the system folder, never in the current folder or along
// PATH, where anyone could put a library of that name.
void* loadInstalledLibrary(const std::string& aName, std::string& aError);

// The address the library exports under aName; nullptr when it has none.
void* librarySymbol(void* aLibrary, const std::string& aName);

// Releases a library loaded by loadLibrary; nullptr is ignored.
void unloadLibrary(void* aLibrary);

} // namespace platform
