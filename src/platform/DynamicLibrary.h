#pragma once
// Libraries loaded at run time: the GPU vendors' telemetry libraries and the
// USB driver's, which exist only where their drivers are installed.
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

// The same for a bare file name only, telling a library that is in neither
// place (nothing installed: aNotFound) from one that is there and cannot be
// loaded.
void* loadSystemLibrary(const std::string& aName, std::string& aError, bool& aNotFound);

// The file a loaded library came from; empty when the system does not say.
std::string libraryFile(void* aLibrary);

// The address the library exports under aName; nullptr when it has none.
void* librarySymbol(void* aLibrary, const std::string& aName);

// Releases a library loaded by loadLibrary; nullptr is ignored.
void unloadLibrary(void* aLibrary);

} // namespace platform
