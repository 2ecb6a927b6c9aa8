#include <windows.h>

// After <windows.h>, which they need.
#include <oleauto.h>
#include <uiautomationcore.h>

#include <string>

namespace klas {

namespace {

// The values of Windows 10 1709's NotificationKind and NotificationProcessing: an action
// completed, and every one of them said, after what is being said, in their order.
constexpr int kActionCompleted = 2;
constexpr int kProcessingAll = 2;

using RaiseNotification = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int, BSTR, BSTR);
using HostProvider = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);

}  // namespace

bool systemNotification(void* window, const std::u16string& sentence) {
    // Looked up, not linked: older Windows lacks it.
    static HMODULE core = ::LoadLibraryW(L"uiautomationcore.dll");
    if (core == nullptr) return false;
    static const auto raise = reinterpret_cast<RaiseNotification>(
        reinterpret_cast<void*>(::GetProcAddress(core, "UiaRaiseNotificationEvent")));
    static const auto host = reinterpret_cast<HostProvider>(
        reinterpret_cast<void*>(::GetProcAddress(core, "UiaHostProviderFromHwnd")));
    if (raise == nullptr || host == nullptr) return false;
    IRawElementProviderSimple* provider = nullptr;
    if (FAILED(host(static_cast<HWND>(window), &provider)) || provider == nullptr) return false;
    BSTR text = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(sentence.data()),
                                    static_cast<UINT>(sentence.size()));
    BSTR activity = ::SysAllocString(L"klas318.command");
    const HRESULT raised = raise(provider, kActionCompleted, kProcessingAll, text, activity);
    ::SysFreeString(activity);
    ::SysFreeString(text);
    provider->Release();
    return SUCCEEDED(raised);
}

}  // namespace klas
