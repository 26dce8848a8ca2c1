// EncoderCombo: the model of the "Video Encoder" and "Audio Encoder" combos. A sorted drop-down
// list: items are kept in alphabetical order of their texts (ASCII case ignored, an item equal to
// earlier ones goes after them), each carrying a value: an encoder's device moniker display
// name, the video combo's "Uncompressed" (-1) or "Passthrough" (0). Searches ignore case, as the
// combo's own do. The GUI's combo box mirrors this model; tessaly-cli uses it directly.
//
// Not thread-safe: used on the user-interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EncoderItem.h"

namespace tessaly {

struct EncoderComboItem {
    std::string text;
    // Encoder (display name in `displayName`), Uncompressed (value -1) or Passthrough (value 0).
    EncoderItemKind kind = EncoderItemKind::Passthrough;
    std::string displayName;
};

class EncoderCombo {
  public:
    // Removes every item and the selection.
    void clear();
    // Inserts at the item's sorted place and returns its index. The selection keeps its item.
    int addItem(EncoderComboItem item);

    int count() const { return int(items_.size()); }
    const EncoderComboItem& item(int index) const { return items_.at(size_t(index)); }
    const std::vector<EncoderComboItem>& items() const { return items_; }

    // The first item whose whole text equals `text`, ignoring ASCII case.
    std::optional<int> findExact(std::string_view text) const;
    // The first item whose text begins with `prefix`, ignoring ASCII case.
    std::optional<int> findPrefix(std::string_view prefix) const;

    // Selects an item; -1 (or any index out of range) selects nothing.
    void select(int index);
    int selectedIndex() const { return selected_; }
    // The selected item, or null when nothing is selected.
    const EncoderComboItem* selectedItem() const;
    // The selected item's text, empty when nothing is selected.
    std::string selectedText() const;

  private:
    std::vector<EncoderComboItem> items_;
    int selected_ = -1;
};

}  // namespace tessaly
