/*
 * Keeps a sorted item list and one selected index that follows its item. addItem finds the sorted
 * place and moves the selection along, while the searches scan from the front with the same
 * case-blind comparison that sets the order. The selection is either -1 or a valid index, and
 * selectedItem relies on that.
 */
#include "engine/EncoderCombo.h"

#include <algorithm>

namespace tessaly {

namespace {

char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// <0, 0, >0 as a compared with b, ASCII case ignored; bytes beyond ASCII by value.
int compareIgnoringCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, since a plain char may be signed and would then sort bytes from
        // 0x80 up before the letters.
        unsigned char x = uint8_t(foldCase(a[i]));
        unsigned char y = uint8_t(foldCase(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With an equal common part the shorter text comes first: "x264" before "x264vfw".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

void EncoderCombo::clear() {
    items_.clear();
    selected_ = -1;
}

int EncoderCombo::addItem(EncoderComboItem item) {
    auto at = std::find_if(items_.begin(), items_.end(), [&](const EncoderComboItem& existing) {
        return compareIgnoringCase(existing.text, item.text) > 0;
    });
    // Taken before the insertion, which invalidates the iterator.
    int index = int(at - items_.begin());
    items_.insert(at, std::move(item));
    // Inserting at 1 turns a selection of 2 into 3; inserting at 3 leaves it. No selection (-1) is
    // below every index and stays.
    if (selected_ >= index)
        ++selected_;
    return index;
}

std::optional<int> EncoderCombo::findExact(std::string_view text) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (compareIgnoringCase(items_[i].text, text) == 0)
            return int(i);
    return std::nullopt;
}

std::optional<int> EncoderCombo::findPrefix(std::string_view prefix) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        std::string_view text = items_[i].text;
        if (text.size() >= prefix.size() &&
            compareIgnoringCase(text.substr(0, prefix.size()), prefix) == 0)
            return int(i);
    }
    return std::nullopt;
}

void EncoderCombo::select(int index) {
    selected_ = index >= 0 && index < count() ? index : -1;
}

// The pointer refers into the item vector, so use it before the next addItem or clear.
const EncoderComboItem* EncoderCombo::selectedItem() const {
    return selected_ >= 0 ? &items_[size_t(selected_)] : nullptr;
}

std::string EncoderCombo::selectedText() const {
    const EncoderComboItem* item = selectedItem();
    return item ? item->text : std::string();
}

}  // namespace tessaly
