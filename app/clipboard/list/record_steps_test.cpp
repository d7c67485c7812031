// The filter steps over the panel's records, each against the cases where
// a wrong test or a wrong end shows.

#include "app/clipboard/list/record_steps.h"

#include <gtest/gtest.h>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/keys/panel_actions.h"
#include "core/settings/custom_rules.h"

namespace sv::app::clipboard {
namespace {

// Builds a shared item with just the fields these tests look at; a test that needs a size copies
// the result into a new ListItem and sets it there.
ListItemPtr item(const char* id, ClipboardKind kind = ClipboardKind::Text, bool favorite = false,
                 bool pinned = false) {
  auto out = std::make_shared<ListItem>();
  out->id = SharedText(id);
  out->kind = kind;
  out->is_favorite = favorite;
  out->is_pinned = pinned;
  return out;
}

// Reduces cards to their ids, so that an expectation checks which cards came through and in what
// order, without their bounds.
std::vector<std::string> ids(const std::vector<HitMap::Row>& cards) {
  std::vector<std::string> out;
  for (const HitMap::Row& card : cards) out.push_back(card.id);
  return out;
}

TEST(RecordSteps, RowStepsSkipOrEndAtRowsWithoutAnItem) {
  ListModel model;
  auto sized = std::make_shared<ListItem>(*item("img", ClipboardKind::Image));
  sized->width = 640;
  sized->height = 480;
  auto half = std::make_shared<ListItem>(*item("half", ClipboardKind::Image));
  half->width = 10;  // no height: no size
  // Row 4 has no item, and the steps below meet it as a gap.
  model.rows = {
      {1, item("text")}, {2, sized}, {3, item("fav", ClipboardKind::Text, true)}, {5, half}};

  // Row 1 falls out by its kind and row 4 for want of an item; row 5 stays as an image but hands
  // over neither dimension, since it has a width alone.
  const std::vector<std::uint64_t> rows{1, 2, 4, 5};
  EXPECT_EQ(collect(image_items_of_rows(model, rows)),
            (std::vector<ViewerImageEntry>{{SharedText("img"), 640, 480},
                                           {SharedText("half"), std::nullopt, std::nullopt}}));

  // Rows 3 to 5 with row 4 missing: row 3, then the end and the flag.
  bool missing = false;
  EXPECT_EQ(collect(range_selection_refs(model, 3, 5, missing)),
            (std::vector<SelectionEntry>{{SharedText("fav"), true, false}}));
  EXPECT_TRUE(missing);
  missing = false;
  // Both ends count, so 1 to 3 gives three entries, and a walk that reaches its last row leaves
  // the flag alone.
  EXPECT_EQ(collect(range_selection_refs(model, 1, 3, missing)).size(), 3u);
  EXPECT_FALSE(missing);

  // The missing row comes first here: it is skipped and the walk goes on, unlike range selection,
  // which stops there.
  const std::vector<std::pair<std::uint64_t, float>> rendered{{4, 1.0F}, {2, 2.5F}};
  EXPECT_EQ(collect(rendered_row_ids(model, rendered)),
            (std::vector<std::pair<SharedText, float>>{{SharedText("img"), 2.5F}}));

  std::vector<std::string> others;
  // Row 2 is the excluded one and row 4 has no item, which leaves rows 1 and 5.
  for (const ListItemPtr& other : collect(items_except_row(model, rows, 2))) {
    others.emplace_back(other->id.view());
  }
  EXPECT_EQ(others, (std::vector<std::string>{"text", "half"}));
}

TEST(RecordSteps, CardsBySectionAndViewport) {
  const std::vector<HitMap::Row> cards{
      {"a", 0, QRectF(0, 0, 100, 40)},    // ends where the viewport begins
      {"b", 0, QRectF(0, 1, 100, 40)},    // one pixel lower: visible
      {"c", 1, QRectF(0, 60, 100, 40)},   // another section
      {"d", 0, QRectF(0, 140, 100, 40)},  // starts where the viewport ends
      {"e", 0, QRectF(0, 100, 100, 40)},
  };
  // The viewport covers y from 40 to 140. Card a ends at exactly 40 and card d starts at exactly
  // 140, so both fail the strict comparisons, while b reaches 41 and passes.
  const QRectF viewport(0, 40, 100, 100);
  EXPECT_EQ(ids(collect(cards_in_section(cards, 0))),
            (std::vector<std::string>{"a", "b", "d", "e"}));
  EXPECT_EQ(ids(collect(cards_in_section_except(cards, 0, "b"))),
            (std::vector<std::string>{"a", "d", "e"}));
  // No card has an empty id, so the exception removes nothing and the section and viewport tests
  // decide alone.
  EXPECT_EQ(ids(collect(visible_cards_in_section_except(cards, 0, "", viewport))),
            (std::vector<std::string>{"b", "e"}));
  EXPECT_EQ(ids(collect(visible_cards_in_section_except(cards, 0, "e", viewport))),
            (std::vector<std::string>{"b"}));
  EXPECT_TRUE(collect(visible_cards_in_section_except(cards, 0, "", std::nullopt)).empty());
}

TEST(RecordSteps, TextStepsLinesAndSnippets) {
  // The middle line holds a lone carriage return, which trimming turns into a blank line.
  EXPECT_EQ(nonblank_lines("  a \n\r\nb"), (std::vector<std::string>{"a", "b"}));
  // The ideographic space and the no-break space are white space to Unicode, so both are trimmed
  // although neither is ASCII.
  EXPECT_EQ(nonblank_lines("\u3000x\u00a0\n\n"), (std::vector<std::string>{"x"}));

  const std::string text = "Call 555-0100 or mail a@b.org, again 555-0100";
  // The upper-case address differs from the text in its bytes and must not be found.
  const std::vector<QuickSnippet> snippets{{"555-0100", SnippetKind::Phone},
                                           {"A@B.ORG", SnippetKind::Email},
                                           {"a@b.org", SnippetKind::Email}};
  // The number starts at byte 5 and has 8 bytes, so its end is 13, one past its last byte; its
  // second occurrence is not reported. The address runs from 22 to 29.
  EXPECT_EQ(find_snippet_spans(text, snippets),
            (std::vector<SnippetSpan>{{"555-0100", 5, 13, SnippetKind::Phone},
                                      {"a@b.org", 22, 29, SnippetKind::Email}}));
}

TEST(RecordSteps, KindsIdsRulesAndBindings) {
  // Favorite is an entry of the bar but no clipboard kind, so decoding leaves it out; with nothing
  // else stored the result is empty.
  const std::vector<GroupBarEntry> stored{GroupBarEntry::Favorite, GroupBarEntry::Image,
                                          GroupBarEntry::Files};
  EXPECT_EQ(collect(decode_filter_kind(stored)),
            (std::vector<ClipboardKind>{ClipboardKind::Image, ClipboardKind::Files}));
  const std::vector<GroupBarEntry> favourites{GroupBarEntry::Favorite};
  EXPECT_TRUE(collect(decode_filter_kind(favourites)).empty());

  const std::vector<SharedText> groups{SharedText("g1"), SharedText("g2"), SharedText("g3")};
  // The result follows the order of the list and not of the set, and g9, which the list lacks,
  // adds nothing.
  EXPECT_EQ(collect(ids_in_set(groups, {"g3", "g1", "g9"})),
            (std::vector<SharedText>{SharedText("g1"), SharedText("g3")}));

  using core::settings::CustomRule;
  const std::vector<CustomRule> rules{{.id = "r1", .name = "one"}, {.id = "r2", .name = "two"}};
  EXPECT_EQ(collect(rules_except_id(std::span<const CustomRule>(rules), "r1")),
            (std::vector<CustomRule>{rules[1]}));

  // The whole predicate text is compared: "ClipboardPanel > Input" stays.
  const auto binding = [](const char* context) {
    // A null context gives a binding without a predicate, listed below as "-".
    ui::KeyBinding out{{}, {QStringLiteral("x"), std::nullopt}, std::nullopt};
    if (context) out.context = ui::parse_key_context(QString::fromLatin1(context));
    return out;
  };
  // The bare "ClipboardPanel" and "ClipboardSearch > Input" are the two dropped; the binding
  // without a context is kept.
  const std::vector<ui::KeyBinding> bindings{
      binding("ClipboardPanel"), binding(nullptr), binding("ClipboardPanel > Input"),
      binding("ClipboardSearch > Input"), binding("Preferences")};
  std::vector<QString> kept;
  for (const ui::KeyBinding& b : collect(keymap_foreign_bindings(bindings))) {
    kept.push_back(b.context ? b.context->text() : QStringLiteral("-"));
  }
  EXPECT_EQ(kept,
            (std::vector<QString>{QStringLiteral("-"), QStringLiteral("ClipboardPanel > Input"),
                                  QStringLiteral("Preferences")}));
}

}  // namespace
}  // namespace sv::app::clipboard
