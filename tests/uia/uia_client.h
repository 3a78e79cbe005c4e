// The part of UI Automation's client C API that the screen-reader test uses, as a screen reader
// sees Vantrel's window: nodes, their properties and the raw tree. The calls are taken from
// uiautomationcore.dll at run time, so that the test says it is skipped where they are missing.
#pragma once

// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel::uia {

// MinGW-w64's uiautomationcoreapi.h does not compile as C++ (a parameter is named `new`) and
// its uiautomationclient.h lacks these, so the few types that the calls take are declared here,
// laid out as the system's C headers lay them out.
using Node = void*; // HUIANODE
using PropertyId = int;

enum NavigateDirection : int {
    NavigateDirection_Parent = 0,
    NavigateDirection_NextSibling = 1,
    NavigateDirection_PreviousSibling = 2,
    NavigateDirection_FirstChild = 3,
    NavigateDirection_LastChild = 4,
};
enum ConditionType : int { ConditionType_True = 0 };
enum TreeScope : int { TreeScope_Element = 1 };
enum AutomationElementMode : int { AutomationElementMode_Full = 1 };

struct UiaCondition {
    ConditionType conditionType;
};

struct UiaCacheRequest {
    UiaCondition* viewCondition;
    TreeScope scope;
    PropertyId* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    AutomationElementMode elementMode;
};

// The properties the test reads.
inline constexpr PropertyId kControlTypeProperty = 30003;
inline constexpr PropertyId kNameProperty = 30005;
inline constexpr PropertyId kHasKeyboardFocusProperty = 30008;
inline constexpr PropertyId kHelpTextProperty = 30013;
inline constexpr PropertyId kIsOffscreenProperty = 30022;
inline constexpr PropertyId kFullDescriptionProperty = 30159;

// Control types, as UIA_ControlTypePropertyId gives them.
inline constexpr long kButtonType = 50000;
inline constexpr long kListItemType = 50007;
inline constexpr long kListType = 50008;
inline constexpr long kTextType = 50020;
inline constexpr long kWindowType = 50032;

// The calls, from uiautomationcore.dll.
struct Api {
    HRESULT(WINAPI* nodeFromHandle)(HWND, Node*) = nullptr;
    HRESULT(WINAPI* navigate)
    (Node, NavigateDirection, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
    HRESULT(WINAPI* getPropertyValue)(Node, PropertyId, VARIANT*) = nullptr;
    HRESULT(WINAPI* nodeFromVariant)(VARIANT*, Node*) = nullptr;
    BOOL(WINAPI* nodeRelease)(Node) = nullptr;

    // The calls, or why they cannot be had (an older Wine lacks them).
    static std::optional<Api> load(std::string& whyNot) {
        HMODULE dll = LoadLibraryW(L"uiautomationcore.dll");
        if (dll == nullptr) {
            whyNot = "uiautomationcore.dll is missing";
            return std::nullopt;
        }
        Api api;
        std::string missing;
        const auto take = [&](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(
                reinterpret_cast<void*>(GetProcAddress(dll, name)));
            if (call == nullptr) {
                missing += missing.empty() ? name : std::string(", ") + name;
            }
        };
        take(api.nodeFromHandle, "UiaNodeFromHandle");
        take(api.navigate, "UiaNavigate");
        take(api.getPropertyValue, "UiaGetPropertyValue");
        take(api.nodeFromVariant, "UiaHUiaNodeFromVariant");
        take(api.nodeRelease, "UiaNodeRelease");
        if (!missing.empty()) {
            whyNot = "uiautomationcore.dll lacks " + missing;
            return std::nullopt;
        }
        return api;
    }
};

// A node of the tree, released with it.
class NodeRef {
public:
    NodeRef() = default;
    NodeRef(const Api& api, Node node)
        : api_(&api)
        , node_(node) {}
    NodeRef(NodeRef&& other) noexcept
        : api_(other.api_)
        , node_(std::exchange(other.node_, nullptr)) {}
    NodeRef& operator=(NodeRef&& other) noexcept {
        if (this != &other) {
            reset();
            api_ = other.api_;
            node_ = std::exchange(other.node_, nullptr);
        }
        return *this;
    }
    NodeRef(const NodeRef&) = delete;
    NodeRef& operator=(const NodeRef&) = delete;
    ~NodeRef() { reset(); }

    [[nodiscard]] Node get() const noexcept { return node_; }
    explicit operator bool() const noexcept { return node_ != nullptr; }

private:
    void reset() {
        if (node_ != nullptr) {
            api_->nodeRelease(node_);
            node_ = nullptr;
        }
    }

    const Api* api_ = nullptr;
    Node node_ = nullptr;
};

inline std::string utf8(const wchar_t* text, int length) {
    if (length <= 0) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// The raw tree as a screen reader walks it, and the properties of its nodes. A property that the
// element does not give (UI Automation's "not supported" value, or an empty one) is nullopt.
class Client {
public:
    explicit Client(const Api& api)
        : api_(api) {}

    [[nodiscard]] const Api& api() const noexcept { return api_; }

    NodeRef fromWindow(HWND window, HRESULT& result) const {
        Node node = nullptr;
        result = api_.nodeFromHandle(window, &node);
        return SUCCEEDED(result) ? NodeRef(api_, node) : NodeRef();
    }

    // The node in `direction` from `node` in the raw view (every element, none filtered out), or
    // none.
    NodeRef navigate(Node node, NavigateDirection direction) const {
        UiaCondition everything{ConditionType_True};
        UiaCacheRequest request{&everything, TreeScope_Element,         nullptr, 0, nullptr,
                                0,           AutomationElementMode_Full};
        SAFEARRAY* found = nullptr;
        BSTR structure = nullptr;
        NodeRef next;
        if (SUCCEEDED(api_.navigate(node, direction, &everything, &request, &found, &structure)) &&
            found != nullptr) {
            // One row for the element found; its first column is the element itself.
            LONG at[2] = {0, 0};
            VARIANT element;
            VariantInit(&element);
            Node n = nullptr;
            if (SUCCEEDED(SafeArrayGetElement(found, at, &element)) &&
                SUCCEEDED(api_.nodeFromVariant(&element, &n)) && n != nullptr) {
                next = NodeRef(api_, n);
            }
            VariantClear(&element);
        }
        if (found != nullptr) {
            SafeArrayDestroy(found);
        }
        SysFreeString(structure);
        return next;
    }

    // Every child of `node`, first to last; at most `limit`, so that a tree that never ends
    // cannot hold the test.
    std::vector<NodeRef> children(Node node, std::size_t limit = 1000) const {
        std::vector<NodeRef> all;
        for (NodeRef child = navigate(node, NavigateDirection_FirstChild);
             child && all.size() < limit;) {
            NodeRef next = navigate(child.get(), NavigateDirection_NextSibling);
            all.push_back(std::move(child));
            child = std::move(next);
        }
        return all;
    }

    [[nodiscard]] std::optional<std::string> text(Node node, PropertyId property) const {
        std::optional<std::string> out;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(api_.getPropertyValue(node, property, &value)) && value.vt == VT_BSTR &&
            value.bstrVal != nullptr) {
            out = utf8(value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)));
        }
        VariantClear(&value);
        return out;
    }

    // A text that is there and not empty: UI Automation has no way to say "no text" but the
    // empty one, so both mean none.
    [[nodiscard]] std::optional<std::string> nonEmptyText(Node node, PropertyId property) const {
        std::optional<std::string> out = text(node, property);
        return out && !out->empty() ? out : std::nullopt;
    }

    [[nodiscard]] std::optional<long> number(Node node, PropertyId property) const {
        std::optional<long> out;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(api_.getPropertyValue(node, property, &value)) && value.vt == VT_I4) {
            out = value.lVal;
        }
        VariantClear(&value);
        return out;
    }

    [[nodiscard]] std::optional<bool> flag(Node node, PropertyId property) const {
        std::optional<bool> out;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(api_.getPropertyValue(node, property, &value)) && value.vt == VT_BOOL) {
            out = value.boolVal != VARIANT_FALSE;
        }
        VariantClear(&value);
        return out;
    }

private:
    const Api& api_;
};

} // namespace vantrel::uia
