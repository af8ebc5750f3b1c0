#pragma once
// Small models of the window's controls. The handlers read and write these; the Windows
// layer mirrors every change onto the real control (through `Changed`) and turns the user's
// actions into calls on the model, so the handlers run the same way whoever acts.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace didud {

enum class TextColour { WindowText, Red };

class ControlModel {
public:
    // Called after every change of the model's state; the Windows layer updates the control.
    std::function<void()> Changed;

protected:
    void NotifyChanged() {
        if (Changed) {
            Changed();
        }
    }
};

class TLabel : public ControlModel {
public:
    explicit TLabel(std::string text = {}, bool visible = true)
        : text_(std::move(text)), visible_(visible) {}
    const std::string& Text() const { return text_; }
    void SetText(std::string text) {
        text_ = std::move(text);
        NotifyChanged();
    }
    TextColour Colour() const { return colour_; }
    void SetColour(TextColour colour) {
        colour_ = colour;
        NotifyChanged();
    }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) {
        visible_ = visible;
        NotifyChanged();
    }

private:
    std::string text_;
    TextColour colour_ = TextColour::WindowText;
    bool visible_;
};

// A single-line text box; the user may type into it, so the Windows layer reports edits back
// through SetText.
class TEdit : public ControlModel {
public:
    const std::string& Text() const { return text_; }
    void SetText(std::string text) {
        text_ = std::move(text);
        NotifyChanged();
    }

private:
    std::string text_;
};

class TPicture : public ControlModel {
public:
    explicit TPicture(bool visible) : visible_(visible) {}
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) {
        visible_ = visible;
        NotifyChanged();
    }

private:
    bool visible_;
};

class TButton : public ControlModel {
public:
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) {
        if (enabled == enabled_) {
            return;
        }
        enabled_ = enabled;
        NotifyChanged();
    }

private:
    bool enabled_ = true;
};

// A check box whose click handler runs on every change of its check mark, whoever made it.
class TCheckBox : public TButton {
public:
    std::function<void()> OnClick;

    bool Checked() const { return checked_; }
    void SetChecked(bool checked) {
        if (checked == checked_) {
            return;
        }
        checked_ = checked;
        NotifyChanged();
        if (OnClick) {
            OnClick();
        }
    }

private:
    bool checked_ = false;
};

// A window timer. Like the platform's, it runs only while enabled with a non-zero interval
// and a tick handler; setting a property to the value it already has changes nothing, and a
// real change starts the period afresh.
class TTimer : public ControlModel {
public:
    std::function<void()> OnTimer;

    TTimer(std::uint32_t interval, bool enabled) : interval_(interval), enabled_(enabled) {}
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t interval) {
        if (interval == interval_) {
            return;
        }
        interval_ = interval;
        NotifyChanged();
    }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) {
        if (enabled == enabled_) {
            return;
        }
        enabled_ = enabled;
        NotifyChanged();
    }
    bool Running() const { return enabled_ && interval_ != 0 && OnTimer; }
    void Tick() {
        if (OnTimer) {
            OnTimer();
        }
    }

private:
    std::uint32_t interval_;
    bool enabled_;
};

// A horizontal track bar: its position always stays within [Min, Max]. OnChange runs after
// every change of the position, whoever made it.
class TTrackBar : public ControlModel {
public:
    TTrackBar(int min, int max) : min_(min), max_(max), position_(min) {}
    std::function<void()> OnChange;

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetPosition(int position) {
        position = position < min_ ? min_ : (position > max_ ? max_ : position);
        if (position == position_) {
            return;
        }
        position_ = position;
        NotifyChanged();
        if (OnChange) {
            OnChange();
        }
    }

private:
    int min_;
    int max_;
    int position_;
};

class TMenuItem : public ControlModel {
public:
    explicit TMenuItem(std::string caption) : caption_(std::move(caption)) {}
    std::function<void()> OnClick;
    const std::string& Caption() const { return caption_; }
    bool Default() const { return default_; }
    void SetDefault(bool isDefault) {
        if (isDefault == default_) {
            return;
        }
        default_ = isDefault;
        NotifyChanged();
    }
    void Click() {
        if (OnClick) {
            OnClick();
        }
    }

private:
    std::string caption_;
    bool default_ = false;
};

} // namespace didud
