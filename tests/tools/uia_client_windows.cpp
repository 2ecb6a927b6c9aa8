// Test helper: reads the programs' windows as a Windows screen reader does, through the UI
// Automation client (the COM class CUIAutomation), from another process.
//   uia_client TITLE tree          each visible top-level window titled TITLE, then each
//                                  element below it: control type, automation id, name
//   uia_client TITLE focus         the elements of those windows that say they have the
//                                  keyboard focus (the control and those that hold it, as a
//                                  combo box its edit box): control type, automation id, name
//   uia_client - focus-events FILE
//                                  each focus change in any window, as it comes, until the
//                                  file FILE.stop exists: control type, automation id, name,
//                                  a line each in FILE (as a screen reader hears them)
//   uia_client TITLE texts         for each visible window whose title starts with TITLE, its
//                                  title, then the text of each window inside it, as Windows'
//                                  own proxies give a reader the controls of a plain Win32
//                                  dialog (an installer's pages, titled by page): class, text
// One line an item, tab-separated, in UTF-8; exit status 0, or 1 with the reason on stderr.
//
// The toolkit's headers for the client side are missing from mingw-w64, so the interfaces are
// declared here, in their vtable order, as far as they are called.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Outside the anonymous namespace: there, the compiler knows that no class implements them and
// turns the calls into calls of nothing.
struct IUIAutomationElement;
struct IUIAutomationElementArray;
struct IUIAutomationCondition : IUnknown {};

struct IUIAutomationElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY**) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition*,
                                                IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUIAutomationCondition*,
                                              IUIAutomationElementArray**) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(int, BOOL, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int, REFIID, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(int, IUnknown**) = 0;
};

struct IUIAutomationElementArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int, IUIAutomationElement**) = 0;
};

struct IUIAutomation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements() = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int, VARIANT,
                                                              IUIAutomationCondition**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyConditionEx() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAndCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAndConditionFromArray() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAndConditionFromNativeArray() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateOrCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateOrConditionFromArray() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateOrConditionFromNativeArray() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateNotCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddAutomationEventHandler() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAutomationEventHandler() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddPropertyChangedEventHandlerNativeArray() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddPropertyChangedEventHandler() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemovePropertyChangedEventHandler() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStructureChangedEventHandler() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStructureChangedEventHandler() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddFocusChangedEventHandler(IUnknown* cacheRequest,
                                                                  IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFocusChangedEventHandler(IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAllEventHandlers() = 0;
};

struct IUIAutomationFocusChangedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(IUIAutomationElement* sender) = 0;
};

namespace {

const CLSID kCUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
const IID kIUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
const IID kIFocusChangedEventHandler = {
    0xc270f6b5, 0x5c69, 0x4290, {0x97, 0x45, 0x7a, 0x7f, 0x97, 0x16, 0x94, 0x68}};

constexpr int kTreeScopeDescendants = 4;
constexpr int kNamePropertyId = 30005;
constexpr int kControlTypePropertyId = 30003;
constexpr int kHasKeyboardFocusPropertyId = 30008;
constexpr int kAutomationIdPropertyId = 30011;

// A COM pointer released at the end of its scope.
template <class T>
struct Ptr {
    T* p = nullptr;
    Ptr() = default;
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    ~Ptr() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

[[noreturn]] void fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "%s failed (0x%08lx)\n", what, static_cast<unsigned long>(hr));
    std::exit(1);
}

std::string utf8(const wchar_t* text, int length = -1) {
    if (!text) return {};
    if (length < 0) length = static_cast<int>(wcslen(text));
    std::string out(static_cast<size_t>(length) * 4, '\0');
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(),
                                  static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

std::wstring wide(const char* text) {
    std::wstring out(std::strlen(text) + 1, L'\0');
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return out;
}

// Tabs and line ends in a value would break the line format.
std::string field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// A string property through GetCurrentPropertyValueEx, which Wine answers where the
// get_Current* accessors are stubs.
std::string stringProperty(IUIAutomationElement* element, int property) {
    VARIANT value;
    ::VariantInit(&value);
    std::string text;
    if (SUCCEEDED(element->GetCurrentPropertyValueEx(property, TRUE, &value)) &&
        value.vt == VT_BSTR)
        text = utf8(value.bstrVal, static_cast<int>(::SysStringLen(value.bstrVal)));
    ::VariantClear(&value);
    return text;
}

long intProperty(IUIAutomationElement* element, int property) {
    VARIANT value;
    ::VariantInit(&value);
    long number = 0;
    if (SUCCEEDED(element->GetCurrentPropertyValueEx(property, TRUE, &value)) && value.vt == VT_I4)
        number = value.lVal;
    ::VariantClear(&value);
    return number;
}

// The visible top-level windows titled TITLE, or whose title starts with it when PREFIX.
std::vector<HWND> windowsTitled(const std::wstring& title, bool prefix = false) {
    struct Search {
        const std::wstring* title;
        bool prefix;
        std::vector<HWND> found;
    } search{&title, prefix, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t text[512];
            int n = ::GetWindowTextW(window, text, 512);
            const std::wstring name(text, static_cast<size_t>(n));
            const bool matches = s->prefix ? name.rfind(*s->title, 0) == 0 : name == *s->title;
            if (::IsWindowVisible(window) && matches) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The elements below ROOT that meet CONDITION (all of them without one), in the tree's order:
// Wine has no tree walkers, but FindAll answers.
std::vector<IUIAutomationElement*> descendants(IUIAutomation* automation,
                                               IUIAutomationElement* root,
                                               IUIAutomationCondition* condition = nullptr) {
    Ptr<IUIAutomationCondition> all;
    if (!condition) {
        HRESULT hr = automation->CreateTrueCondition(all.out());
        if (FAILED(hr)) fail("CreateTrueCondition", hr);
        condition = all.p;
    }
    Ptr<IUIAutomationElementArray> found;
    HRESULT hr = root->FindAll(kTreeScopeDescendants, condition, found.out());
    if (FAILED(hr) || !found) fail("FindAll", hr);
    int length = 0;
    found->get_Length(&length);
    std::vector<IUIAutomationElement*> elements;
    for (int i = 0; i < length; ++i) {
        IUIAutomationElement* element = nullptr;
        if (SUCCEEDED(found->GetElement(i, &element)) && element) elements.push_back(element);
    }
    return elements;
}

void release(std::vector<IUIAutomationElement*>& elements) {
    for (auto* element : elements) element->Release();
    elements.clear();
}

void printTree(IUIAutomation* automation, IUIAutomationElement* root) {
    auto elements = descendants(automation, root);
    for (auto* element : elements)
        std::printf("%ld\t%s\t%s\n", intProperty(element, kControlTypePropertyId),
                    field(stringProperty(element, kAutomationIdPropertyId)).c_str(),
                    field(stringProperty(element, kNamePropertyId)).c_str());
    release(elements);
}

bool printFocus(IUIAutomation* automation, IUIAutomationElement* root) {
    VARIANT yes;
    ::VariantInit(&yes);
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    Ptr<IUIAutomationCondition> focused;
    HRESULT hr =
        automation->CreatePropertyCondition(kHasKeyboardFocusPropertyId, yes, focused.out());
    if (FAILED(hr)) fail("CreatePropertyCondition", hr);
    auto elements = descendants(automation, root, focused.p);
    for (auto* element : elements)
        std::printf("%ld\t%s\t%s\n", intProperty(element, kControlTypePropertyId),
                    field(stringProperty(element, kAutomationIdPropertyId)).c_str(),
                    field(stringProperty(element, kNamePropertyId)).c_str());
    const bool found = !elements.empty();
    release(elements);
    return found;
}

}  // namespace

namespace {

// Writes each focus change to OUT as it is told, on the client's own threads.
class FocusWriter : public IUIAutomationFocusChangedEventHandler {
public:
    explicit FocusWriter(std::FILE* out) : m_out(out) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIFocusChangedEventHandler)) {
            *object = static_cast<IUIAutomationFocusChangedEventHandler*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }  // on the stack
    HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(IUIAutomationElement* sender) override {
        if (sender == nullptr) return S_OK;
        std::fprintf(m_out, "%ld\t%s\t%s\n", intProperty(sender, kControlTypePropertyId),
                     field(stringProperty(sender, kAutomationIdPropertyId)).c_str(),
                     field(stringProperty(sender, kNamePropertyId)).c_str());
        std::fflush(m_out);
        return S_OK;
    }

private:
    std::FILE* m_out;
    std::atomic<ULONG> m_references{1};
};

int writeFocusEvents(const char* file) {
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) fail("CoInitializeEx", hr);
    std::FILE* out = std::fopen(file, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", file);
        return 1;
    }
    const std::string stop = std::string(file) + ".stop";
    {
        Ptr<IUIAutomation> automation;
        hr = ::CoCreateInstance(kCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, kIUIAutomation,
                                reinterpret_cast<void**>(automation.out()));
        if (FAILED(hr)) fail("CoCreateInstance(CUIAutomation)", hr);
        FocusWriter writer(out);
        hr = automation->AddFocusChangedEventHandler(nullptr, &writer);
        if (FAILED(hr)) fail("AddFocusChangedEventHandler", hr);
        // Ready: the caller sends its keys from here on.
        std::fputs("listening\n", out);
        std::fflush(out);
        while (::GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(50);
        automation->RemoveFocusChangedEventHandler(&writer);
    }
    std::fclose(out);
    ::CoUninitialize();
    return 0;
}

}  // namespace

void printTexts(HWND window) {
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM) -> BOOL {
            if (!::IsWindowVisible(child)) return TRUE;
            wchar_t name[256];
            wchar_t text[4096];
            const int n = ::GetClassNameW(child, name, 256);
            // Asked of the window itself: another process's edit box keeps its text there.
            DWORD_PTR length = 0;
            if (!::SendMessageTimeoutW(child, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text),
                                       SMTO_ABORTIFHUNG, 2000, &length))
                length = 0;
            std::printf("%s\t%s\n", utf8(name, n).c_str(),
                        field(utf8(text, static_cast<int>(length))).c_str());
            return TRUE;
        },
        0);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: uia_client TITLE tree|focus|texts\n", stderr);
        return 2;
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const std::wstring title = wide(argv[1]);
    const std::string command = argv[2];
    if (command == "focus-events" && argc == 4) return writeFocusEvents(argv[3]);
    if (command == "texts") {
        // No UI Automation needed: the texts are the windows' own (Wine 8 has no client).
        const std::vector<HWND> windows = windowsTitled(title, true);
        for (HWND window : windows) {
            wchar_t name[512];
            const int n = ::GetWindowTextW(window, name, 512);
            std::printf("window\t%s\n", field(utf8(name, n)).c_str());
            printTexts(window);
        }
        std::fflush(stdout);
        if (windows.empty()) std::fprintf(stderr, "no visible window titled %s\n", argv[1]);
        return windows.empty() ? 1 : 0;
    }
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) fail("CoInitializeEx", hr);
    int status = 0;
    {
        Ptr<IUIAutomation> automation;
        hr = ::CoCreateInstance(kCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, kIUIAutomation,
                                reinterpret_cast<void**>(automation.out()));
        if (FAILED(hr)) fail("CoCreateInstance(CUIAutomation)", hr);
        const std::vector<HWND> windows = windowsTitled(title);
        if (windows.empty()) {
            std::fprintf(stderr, "no visible window titled %s\n", argv[1]);
            return 1;
        }
        bool found = command == "tree";
        for (HWND window : windows) {
            Ptr<IUIAutomationElement> root;
            hr = automation->ElementFromHandle(window, root.out());
            if (FAILED(hr) || !root) fail("ElementFromHandle", hr);
            if (command == "tree") {
                std::printf("window\t%s\n", field(stringProperty(root.p, kNamePropertyId)).c_str());
                printTree(automation.p, root.p);
            } else if (command == "focus") {
                found = printFocus(automation.p, root.p) || found;
            } else {
                std::fputs("usage: uia_client TITLE tree|focus|texts\n", stderr);
                return 2;
            }
        }
        if (!found) {
            std::fputs("no element has the keyboard focus\n", stderr);
            status = 1;
        }
    }
    std::fflush(stdout);
    ::CoUninitialize();
    return status;
}
