#pragma once

// The page reads and counts that fill the clipboard list's sparse model
// from the panel's source: a page request reads its rows under the list's
// query, and an uncounted first page asks for the count of its generation.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>

#include "app/bridge/ui_task.h"
#include "app/clipboard/model/list_model.h"
#include "app/clipboard/source/source.h"

namespace sv::app::clipboard {

class ListPager {
 public:
  using PageDone = std::function<void(const ListRequest& request, Result<ItemPage> answer)>;
  using CountDone = std::function<void(std::uint64_t generation, Result<std::uint64_t> answer)>;

  // The answers reach `page_done` and `count_done` on the UI thread while
  // `context` lives.
  ListPager(SourceHandle source, QObject* context, PageDone page_done, CountDone count_done);

  [[nodiscard]] ListModel& model() { return model_; }
  [[nodiscard]] const ListModel& model() const { return model_; }

  // Reads the rows of the request under `query` (without its window).
  void read(const ListRequest& request, ListQuery query);
  // Asks for the count of the model's generation under `query` (without
  // its window).
  void ask_count(ListQuery query);
  // Whether a count of the model's generation was asked for.
  [[nodiscard]] bool count_asked() const;
  // Whether that count was asked for and has not come.
  [[nodiscard]] bool counting() const;
  // The count asked for `generation` came: false when a newer generation
  // replaced it.
  bool count_answered(std::uint64_t generation);
  // Until the count comes, an uncounted page tells where the list ends when
  // no rows follow it. Otherwise the list is taken to hold another page (so
  // that the prefetch asks for whole pages, not one row at a time), or as
  // many rows as the last count of the same query said (a reload after a
  // capture keeps its length rather than shrinking to the page).
  [[nodiscard]] std::uint64_t uncounted_total(const ItemPage& page, const ListQuery& query) const;
  // Stores the answered rows of the request in the model, which holds
  // `total` rows now: a reset page replaces the rows, an item that moved
  // to another row is not listed twice, the rows far from the visible ones
  // are dropped. Answers the end of the rows stored.
  std::uint64_t store_page(const ListRequest& request, const ItemPage& page, std::uint64_t total);

 private:
  // The count asked for the pages of one generation, and its answer.
  struct Count {
    std::uint64_t generation = 0;
    ListQuery query;  // without its window
    bool answered = false;
  };

  SourceHandle source_;
  QObject* context_;
  PageDone page_done_;
  CountDone count_done_;
  ListModel model_;
  std::optional<Count> count_;
  std::vector<bridge::UiTask> tasks_;
};

}  // namespace sv::app::clipboard
