#include "platform/gtk/link_window.h"

#include <gtk/gtk.h>

#include <map>

namespace nk::platform::gtk {

namespace {

constexpr int marginSide = 20;
constexpr int marginEnd = 18;
constexpr int rowSpacing = 8;
constexpr int testResultWidth = 330;

// The rows' sizes are layout units, one to a pixel at normal scale, like the window's width; a
// typographic point would come out a third larger on a 96 dpi screen.
void styleLabel(GtkWidget* label, int units, bool bold, bool secondary) {
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_size_new_absolute(units * PANGO_SCALE));
  if (bold) pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
  if (secondary) gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
}

// Room the check box's own mark takes before its label.
constexpr int checkIndicatorWidth = 28;

GtkWidget* wrappingLabel(const std::string& text, int width) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);  // the width request decides, not the text
  gtk_widget_set_size_request(label, width, -1);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  return label;
}

class GtkLinkWindow final : public LinkWindow {
 public:
  explicit GtkLinkWindow(LinkWindowSpec spec) : spec_(std::move(spec)) { build(); }
  ~GtkLinkWindow() override {
    if (!window_) return;
    // Going away is not the user closing it.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  GtkLinkWindow(const GtkLinkWindow&) = delete;
  GtkLinkWindow& operator=(const GtkLinkWindow&) = delete;

  void setText(LinkLabel label, const std::string& text) override {
    auto it = labels_.find(label);
    if (window_ && it != labels_.end()) gtk_label_set_text(GTK_LABEL(it->second), text.c_str());
  }

  void present() override {
    if (!window_) return;
    if (!gtk_widget_get_visible(window_)) {
      gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
      gtk_widget_show_all(window_);
    }
    gtk_window_present(GTK_WINDOW(window_));
  }

  std::optional<std::vector<std::string>> chooseFolders(const FolderChooser& chooser) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(chooser.title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, chooser.prompt.c_str(), GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(fc, TRUE);
    gtk_file_chooser_set_create_folders(fc, TRUE);
    gtk_file_chooser_set_local_only(fc, TRUE);
    if (!chooser.startIn.empty()) gtk_file_chooser_set_current_folder(fc, chooser.startIn.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    std::optional<std::vector<std::string>> out;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      out.emplace();
      GSList* names = gtk_file_chooser_get_filenames(fc);
      for (GSList* n = names; n; n = n->next) {
        out->push_back(static_cast<const char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
    }
    gtk_widget_destroy(dialog);
    return out;
  }

 private:
  LinkWindowSpec spec_;
  GtkWidget* window_ = nullptr;
  std::map<LinkLabel, GtkWidget*> labels_;
  GtkWidget* firstFocus_ = nullptr;

  void build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_NORMAL);
    int width = static_cast<int>(spec_.width);
    int inner = width - 2 * marginSide;

    GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_start(stack, marginSide);
    gtk_widget_set_margin_end(stack, marginSide);
    gtk_widget_set_margin_top(stack, marginEnd);
    gtk_widget_set_margin_bottom(stack, marginEnd);
    gtk_widget_set_size_request(stack, inner, -1);

    for (std::size_t i = 0; i < spec_.rows.size(); ++i) {
      LinkRow& row = spec_.rows[i];
      GtkWidget* w = makeRow(row, inner);
      if (i + 1 < spec_.rows.size()) gtk_widget_set_margin_bottom(w, static_cast<int>(row.spaceAfter));
      gtk_box_pack_start(GTK_BOX(stack), w, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(window_), stack);
    // Step 1 has the keyboard first.
    if (firstFocus_) gtk_widget_grab_focus(firstFocus_);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkLinkWindow*>(self)->closedByUser();
                     }),
                     this);
  }

  void closedByUser() {
    window_ = nullptr;
    labels_.clear();
    // The owner may let this object go from here on.
    auto closed = spec_.closed;
    if (closed) closed();
  }

  GtkWidget* makeRow(LinkRow& row, int inner) {
    switch (row.kind) {
      case LinkRowKind::Text:
      case LinkRowKind::Head:
      case LinkRowKind::Body: {
        GtkWidget* label = wrappingLabel(row.text, inner);
        if (row.kind == LinkRowKind::Body) styleLabel(label, 12, false, true);
        else styleLabel(label, 13, row.kind == LinkRowKind::Head, false);
        if (row.label != LinkLabel::None) labels_[row.label] = label;
        return label;
      }
      case LinkRowKind::Choice: {
        GtkWidget* combo = gtk_combo_box_text_new();
        for (const auto& c : row.choices) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), c.c_str());
        if (row.chosen < row.choices.size()) gtk_combo_box_set_active(GTK_COMBO_BOX(combo), static_cast<gint>(row.chosen));
        gtk_widget_set_halign(combo, GTK_ALIGN_START);
        if (!firstFocus_) firstFocus_ = combo;
        // Connected after the first selection, which is not the user's.
        g_signal_connect(combo, "changed", G_CALLBACK(+[](GtkComboBox* box, gpointer data) {
                           auto* r = static_cast<LinkRow*>(data);
                           gchar* title = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(box));
                           if (!title) return;
                           std::string chosen(title);
                           g_free(title);
                           if (r->choose) r->choose(chosen);
                         }),
                         &row);
        return combo;
      }
      case LinkRowKind::Buttons:
      case LinkRowKind::Test: {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, rowSpacing);
        for (auto& b : row.buttons) {
          GtkWidget* button = gtk_button_new_with_label(b.title.c_str());
          gtk_widget_set_valign(button, GTK_ALIGN_START);
          g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                             auto* action = static_cast<LinkButton*>(data);
                             if (action->action) action->action();
                           }),
                           &b);
          gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
        }
        if (row.kind == LinkRowKind::Test) {
          GtkWidget* result = wrappingLabel(row.text, testResultWidth);
          styleLabel(result, 12, false, true);
          gtk_widget_set_valign(result, GTK_ALIGN_CENTER);
          gtk_box_pack_start(GTK_BOX(box), result, FALSE, FALSE, 0);
          if (row.label != LinkLabel::None) labels_[row.label] = result;
        }
        gtk_widget_set_halign(box, GTK_ALIGN_START);
        return box;
      }
      case LinkRowKind::Check: {
        // A long choice wraps beside its box instead of widening the window.
        GtkWidget* check = gtk_check_button_new();
        gtk_container_add(GTK_CONTAINER(check), wrappingLabel(row.text, inner - checkIndicatorWidth));
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), row.on ? TRUE : FALSE);
        gtk_widget_set_halign(check, GTK_ALIGN_START);
        g_signal_connect(check, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer data) {
                           auto* r = static_cast<LinkRow*>(data);
                           if (r->toggle) r->toggle(gtk_toggle_button_get_active(button) != FALSE);
                         }),
                         &row);
        return check;
      }
    }
    return gtk_label_new("");
  }
};

}  // namespace

std::unique_ptr<LinkWindow> makeGtkLinkWindow(LinkWindowSpec spec) {
  return std::make_unique<GtkLinkWindow>(std::move(spec));
}

}  // namespace nk::platform::gtk
