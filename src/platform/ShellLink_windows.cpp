#include "platform/FileSystem.h"
#include "platform/ShellLink.h"
#include "platform/WideText_windows.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <vector>

namespace platform {
namespace {

std::wstring nativePath(const std::string& aPath) {
    std::wstring lPath = widen(aPath);
    for (wchar_t& c : lPath)
        if (c == L'/')
            c = L'\\';
    return lPath;
}

std::string failure(const char* aWhat, HRESULT aResult) {
    return std::string(aWhat) + " (" + systemErrorText(DWORD(aResult)) + ")";
}

// COM on the calling thread for the length of one call. The toolkit has made
// the window's thread a single-threaded apartment already, which this joins;
// a thread of the multithreaded apartment (RPC_E_CHANGED_MODE) can use the
// shell link object as it is.
class TComScope {
  public:
    TComScope() : FResult(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~TComScope() {
        if (SUCCEEDED(FResult))
            ::CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;
    HRESULT Result() const { return FResult == RPC_E_CHANGED_MODE ? S_OK : FResult; }

  private:
    HRESULT FResult;
};

// Releases the interface when the call ends, whichever way it ends.
template <class T> class TComRef {
  public:
    TComRef() = default;
    ~TComRef() {
        if (FPointer)
            FPointer->Release();
    }
    TComRef(const TComRef&) = delete;
    TComRef& operator=(const TComRef&) = delete;
    void** Out() { return reinterpret_cast<void**>(&FPointer); }
    T* operator->() const { return FPointer; }
    T* Get() const { return FPointer; }

  private:
    T* FPointer = nullptr;
};

HRESULT newShellLink(TComRef<IShellLinkW>& aLink) {
    return ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              aLink.Out());
}

// The link as the shell would save it, in memory: the file itself is then
// replaced the crash-safe way, as every other file of the program is.
HRESULT serialise(IShellLinkW* aLink, std::string& aBytes) {
    TComRef<IPersistStream> lPersist;
    HRESULT lResult = aLink->QueryInterface(IID_IPersistStream, lPersist.Out());
    if (FAILED(lResult))
        return lResult;
    TComRef<IStream> lStream;
    lResult = ::CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(lStream.Out()));
    if (FAILED(lResult))
        return lResult;
    lResult = lPersist->Save(lStream.Get(), TRUE);
    if (FAILED(lResult))
        return lResult;
    ULARGE_INTEGER lEnd{};
    lResult = lStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &lEnd);
    HGLOBAL lMemory = nullptr;
    if (SUCCEEDED(lResult))
        lResult = ::GetHGlobalFromStream(lStream.Get(), &lMemory);
    if (FAILED(lResult))
        return lResult;
    const void* lData = ::GlobalLock(lMemory);
    if (!lData || lEnd.QuadPart > ::GlobalSize(lMemory))
        return E_UNEXPECTED;
    aBytes.assign(static_cast<const char*>(lData), std::size_t(lEnd.QuadPart));
    ::GlobalUnlock(lMemory);
    return S_OK;
}

} // namespace

std::string saveShellLink(const std::string& aLinkPath, const std::string& aTargetPath,
                          const std::string& aWorkingFolder) {
    const TComScope lCom;
    if (FAILED(lCom.Result()))
        return failure("COM недоступен", lCom.Result());
    TComRef<IShellLinkW> lLink;
    HRESULT lResult = newShellLink(lLink);
    if (FAILED(lResult))
        return failure("не удалось создать объект ярлыка", lResult);
    lResult = lLink->SetArguments(L"");
    if (SUCCEEDED(lResult))
        lResult = lLink->SetPath(nativePath(aTargetPath).c_str());
    if (SUCCEEDED(lResult))
        lResult = lLink->SetWorkingDirectory(nativePath(aWorkingFolder).c_str());
    if (FAILED(lResult))
        return failure("не удалось заполнить ярлык", lResult);
    std::string lBytes;
    lResult = serialise(lLink.Get(), lBytes);
    if (FAILED(lResult))
        return failure("не удалось сохранить ярлык", lResult);
    return writeFileAtomically(aLinkPath, lBytes);
}

TShellLinkTarget readShellLink(const std::string& aLinkPath) {
    TShellLinkTarget lRead;
    const TComScope lCom;
    TComRef<IShellLinkW> lLink;
    TComRef<IPersistFile> lFile;
    HRESULT lResult = lCom.Result();
    if (SUCCEEDED(lResult))
        lResult = newShellLink(lLink);
    if (SUCCEEDED(lResult))
        lResult = lLink->QueryInterface(IID_IPersistFile, lFile.Out());
    if (SUCCEEDED(lResult))
        lResult = lFile->Load(nativePath(aLinkPath).c_str(), STGM_READ);
    if (FAILED(lResult)) {
        lRead.error = failure("не удалось прочитать ярлык", lResult);
        return lRead;
    }
    std::vector<wchar_t> lBuffer(32768, L'\0');
    const int lSize = int(lBuffer.size());
    if (SUCCEEDED(lLink->GetPath(lBuffer.data(), lSize, nullptr, SLGP_RAWPATH)))
        lRead.target = narrow(lBuffer.data());
    lBuffer.assign(lBuffer.size(), L'\0');
    if (SUCCEEDED(lLink->GetWorkingDirectory(lBuffer.data(), lSize)))
        lRead.workingFolder = narrow(lBuffer.data());
    lBuffer.assign(lBuffer.size(), L'\0');
    if (SUCCEEDED(lLink->GetArguments(lBuffer.data(), lSize)))
        lRead.arguments = narrow(lBuffer.data());
    return lRead;
}

} // namespace platform
