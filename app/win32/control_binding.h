#pragma once
// One table row per control binds a window to the models of its form: the control's id, the
// model it shows (or the handler its click runs), its hint, and what runs after the user
// changed it. The binder keeps every control in step with its model and turns the user's
// actions into calls on the model, so a window writes no code of its own per control.

#include "app/controls.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace didud {

// A radio button: a click always checks it (the form clears its partners).
template <class Form> struct RadioButton { TCheckBox Form::*box; };
// Secret text (a password box): it travels as UTF-8 through the wide calls, and every copy made
// on the way is wiped.
template <class Form> struct SecretText { TEdit Form::*edit; };

// What a control of `Form` is bound to: nothing (a fixed caption), a model, or the handler a
// click runs.
template <class Form>
using BoundModel = std::variant<std::monostate, TLabel Form::*, TEdit Form::*, TCheckBox Form::*,
                                TPicture Form::*, TTrackBar Form::*, TButton Form::*,
                                void (Form::*)(), RadioButton<Form>, SecretText<Form>>;

// A control that shows a fixed caption.
inline constexpr std::monostate kNoModel{};

template <class Form> struct ControlRow {
    int id = 0;
    BoundModel<Form> model{};
    const char* hint = nullptr;
    // Runs after the user changed the model through the control (not after the program did).
    void (Form::*afterUserChange)() = nullptr;
};

inline std::string ControlText(HWND control) {
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    const int copied = GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

// A control's text as UTF-8, read through the wide call; the wide copy is wiped.
inline std::string ControlTextUtf8(HWND control) {
    std::vector<wchar_t> wide(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1);
    const int count = GetWindowTextW(control, wide.data(), static_cast<int>(wide.size()));
    std::string text;
    if (count > 0) {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
        text.assign(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
        if (bytes > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, text.data(), bytes, nullptr,
                                nullptr);
        }
    }
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return text;
}

// UTF-8 text into a control through the wide call; the wide copy is wiped.
inline void SetControlTextUtf8(HWND control, const std::string& text) {
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t> wide(static_cast<std::size_t>(std::max(count, 0)) + 1, L'\0');
    if (count > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            count);
    }
    SetWindowTextW(control, wide.data());
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
}

// Overwrites a copy of a secret before it goes.
inline void WipeSecret(std::string& text) {
    SecureZeroMemory(text.data(), text.size());
    text.clear();
}

// Each model's state onto its control. The polls set some models many times a second to what
// they already hold: a control is touched only for a real change, so an idle program repaints
// nothing.
inline void PushText(HWND control, const std::string& text) {
    if (ControlText(control) != text) {
        SetWindowTextA(control, text.c_str());
    }
}

inline void PushVisible(HWND control, bool visible) {
    const bool shown = (GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != visible) {
        ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
    }
}

inline void PushEnabled(HWND control, bool enabled) {
    if ((IsWindowEnabled(control) != FALSE) != enabled) {
        EnableWindow(control, enabled ? TRUE : FALSE);
    }
}

inline void PushChecked(HWND control, bool checked) {
    const WPARAM state = checked ? BST_CHECKED : BST_UNCHECKED;
    if (static_cast<WPARAM>(SendMessageA(control, BM_GETCHECK, 0, 0)) != state) {
        SendMessageA(control, BM_SETCHECK, state, 0);
    }
}

template <class Form> class ControlBinder {
public:
    explicit ControlBinder(Form& form) : form_(form) {}
    ControlBinder(const ControlBinder&) = delete;
    ControlBinder& operator=(const ControlBinder&) = delete;
    ~ControlBinder() { Unbind(); }

    // Binds the control `row.id` of `parent` to its model and brings it to the model's state.
    void Bind(HWND parent, const ControlRow<Form>& row) {
        parent_ = parent;
        rows_.push_back(row);
        HWND control = GetDlgItem(parent, row.id);
        if (control == nullptr) {
            return;
        }
        if (ControlModel* model = ModelOf(row)) {
            model->Changed = PushFor(control, row.model);
            model->Changed();
        }
    }

    // Models stop reaching the controls (the window is going away).
    void Unbind() {
        for (const ControlRow<Form>& row : rows_) {
            if (ControlModel* model = ModelOf(row)) {
                model->Changed = nullptr;
            }
        }
        rows_.clear();
    }

    // A WM_COMMAND from a control; true when a bound control's action was taken.
    bool Command(int id, int code) {
        const ControlRow<Form>* row = Find(id);
        if (row == nullptr) {
            return false;
        }
        HWND control = GetDlgItem(parent_, id);
        if (code == BN_CLICKED) {
            if (const auto* radio = std::get_if<RadioButton<Form>>(&row->model)) {
                (form_.*(radio->box)).SetChecked(true);
                AfterUserChange(*row);
                return true;
            }
            if (const auto* click = std::get_if<void (Form::*)()>(&row->model)) {
                (form_.*(*click))();
                return true;
            }
            if (const auto* box = std::get_if<TCheckBox Form::*>(&row->model)) {
                TCheckBox& model = form_.*(*box);
                // An automatic check box has turned its mark already; a plain one leaves it to
                // the program.
                const auto type = GetWindowLongPtrA(control, GWL_STYLE) & BS_TYPEMASK;
                const bool automatic = type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
                model.SetChecked(automatic ? SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED
                                           : !model.Checked());
                AfterUserChange(*row);
                return true;
            }
        }
        if (code == EN_CHANGE) {
            if (const auto* secret = std::get_if<SecretText<Form>>(&row->model)) {
                TEdit& model = form_.*(secret->edit);
                std::string text = ControlTextUtf8(control);
                if (text != model.Text()) {
                    model.SetText(text);
                    AfterUserChange(*row);
                }
                WipeSecret(text);
                return true;
            }
            if (const auto* edit = std::get_if<TEdit Form::*>(&row->model)) {
                // The text the program itself just put in comes back here too: only a real
                // difference is the user's.
                std::string text = ControlText(control);
                if (text != (form_.*(*edit)).Text()) {
                    (form_.*(*edit)).SetText(std::move(text));
                    AfterUserChange(*row);
                }
                return true;
            }
        }
        return false;
    }

    // A WM_HSCROLL or WM_VSCROLL from a track bar; true when it was a bound one.
    bool Scroll(HWND control) {
        const ControlRow<Form>* row = Find(GetDlgCtrlID(control));
        const auto* bar = row != nullptr ? std::get_if<TTrackBar Form::*>(&row->model) : nullptr;
        if (bar == nullptr) {
            return false;
        }
        (form_.*(*bar)).SetPosition(static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0)));
        AfterUserChange(*row);
        return true;
    }

    // The label model shown by `control`, if any (for its text colour).
    const TLabel* LabelOf(HWND control) const {
        const ControlRow<Form>* row = Find(GetDlgCtrlID(control));
        const auto* label = row != nullptr ? std::get_if<TLabel Form::*>(&row->model) : nullptr;
        return label != nullptr ? &(form_.*(*label)) : nullptr;
    }

    // Registers every row's hint with `tooltip`.
    void AddHints(HWND tooltip) const {
        for (const ControlRow<Form>& row : rows_) {
            HWND control = GetDlgItem(parent_, row.id);
            if (row.hint == nullptr || control == nullptr) {
                continue;
            }
            TTTOOLINFOA tool{};
            tool.cbSize = sizeof tool;
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = parent_;
            tool.uId = reinterpret_cast<UINT_PTR>(control);
            tool.lpszText = const_cast<char*>(row.hint); // copied by the tooltip control
            SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }

private:
    const ControlRow<Form>* Find(int id) const {
        const auto found = std::find_if(rows_.begin(), rows_.end(),
                                        [id](const ControlRow<Form>& row) { return row.id == id; });
        return found != rows_.end() ? &*found : nullptr;
    }

    ControlModel* ModelOf(const ControlRow<Form>& row) const {
        return std::visit(
            [this](auto member) -> ControlModel* {
                using Member = decltype(member);
                if constexpr (std::is_same_v<Member, std::monostate> ||
                              std::is_member_function_pointer_v<Member>) {
                    return nullptr;
                } else if constexpr (std::is_same_v<Member, RadioButton<Form>>) {
                    return &(form_.*(member.box));
                } else if constexpr (std::is_same_v<Member, SecretText<Form>>) {
                    return &(form_.*(member.edit));
                } else {
                    return &(form_.*member);
                }
            },
            row.model);
    }

    void AfterUserChange(const ControlRow<Form>& row) {
        if (row.afterUserChange != nullptr) {
            (form_.*row.afterUserChange)();
        }
    }

    std::function<void()> PushFor(HWND control, const BoundModel<Form>& bound) const {
        Form& form = form_;
        if (const auto* label = std::get_if<TLabel Form::*>(&bound)) {
            const TLabel& model = form.*(*label);
            return [control, &model, colour = std::optional<TextColour>()]() mutable {
                PushText(control, model.Text());
                PushVisible(control, model.Visible());
                if (colour != model.Colour()) {
                    colour = model.Colour();
                    InvalidateRect(control, nullptr, TRUE); // the parent colours it when painted
                }
            };
        }
        if (const auto* edit = std::get_if<TEdit Form::*>(&bound)) {
            const TEdit& model = form.*(*edit);
            return [control, &model] { PushText(control, model.Text()); };
        }
        if (const auto* secret = std::get_if<SecretText<Form>>(&bound)) {
            const TEdit& model = form.*(secret->edit);
            return [control, &model] {
                std::string shown = ControlTextUtf8(control);
                if (shown != model.Text()) {
                    SetControlTextUtf8(control, model.Text());
                }
                WipeSecret(shown);
            };
        }
        const auto* radio = std::get_if<RadioButton<Form>>(&bound);
        if (const auto* box =
                radio != nullptr ? &radio->box : std::get_if<TCheckBox Form::*>(&bound)) {
            const TCheckBox& model = form.*(*box);
            return [control, &model] {
                PushChecked(control, model.Checked());
                PushEnabled(control, model.Enabled());
            };
        }
        if (const auto* picture = std::get_if<TPicture Form::*>(&bound)) {
            const TPicture& model = form.*(*picture);
            return [control, &model] { PushVisible(control, model.Visible()); };
        }
        if (const auto* bar = std::get_if<TTrackBar Form::*>(&bound)) {
            const TTrackBar& model = form.*(*bar);
            return [control, &model] {
                if (SendMessageA(control, TBM_GETPOS, 0, 0) != model.Position()) {
                    SendMessageA(control, TBM_SETPOS, TRUE, model.Position());
                }
            };
        }
        if (const auto* button = std::get_if<TButton Form::*>(&bound)) {
            const TButton& model = form.*(*button);
            return [control, &model] { PushEnabled(control, model.Enabled()); };
        }
        return {};
    }

    Form& form_;
    HWND parent_ = nullptr;
    std::vector<ControlRow<Form>> rows_;
};

} // namespace didud
