/*
 * Turns row ranges into page queries and fills the sparse model from the answers. Reads and counts
 * run as tasks kept in one vector, and their answers go to the two callbacks without touching the
 * rows; store_page writes the rows once a total is settled, which uncounted_total can supply while
 * no count has come. A count carries the model's generation, so an answer for an older list is
 * turned away.
 */
#include "app/clipboard/list/list_pager.h"

#include "app/clipboard/list/list_internal.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace sv::app::clipboard {

ListPager::ListPager(SourceHandle source, QObject* context, PageDone page_done,
                     CountDone count_done)
    : source_(std::move(source)),
      context_(context),
      page_done_(std::move(page_done)),
      count_done_(std::move(count_done)) {}

void ListPager::read(const ListRequest& request, ListQuery query) {
  query.offset = request.start;
  // Both ends are unsigned: rows 40 to 60 give offset 40 and limit 20, and an end at or before the
  // start gives 0 instead of wrapping.
  query.limit = request.end > request.start ? request.end - request.start : 0;
  list_detail::drop_finished(tasks_);
  tasks_.push_back(source_->list_page(query).start(
      context_,
      [this, request](Result<ItemPage> answer) { page_done_(request, std::move(answer)); }));
}

void ListPager::ask_count(ListQuery query) {
  const std::uint64_t generation = model_.generation;
  // Replaces the earlier count with its answer, so until this one is answered uncounted_total no
  // longer keeps the old length.
  count_ = Count{generation, std::move(query), false};
  tasks_.push_back(source_->count_items(count_->query)
                       .start(context_, [this, generation](Result<std::uint64_t> answer) {
                         count_done_(generation, std::move(answer));
                       }));
}

bool ListPager::count_asked() const { return count_ && count_->generation == model_.generation; }

bool ListPager::counting() const { return count_asked() && !count_->answered; }

bool ListPager::count_answered(std::uint64_t generation) {
  if (generation != model_.generation || !count_ || count_->generation != generation) return false;
  count_->answered = true;
  return true;
}

std::uint64_t ListPager::uncounted_total(const ItemPage& page, const ListQuery& query) const {
  if (!page.more) return page.total;
  const bool same_query =
      count_ && count_->answered && list_filter_eq(count_->query.filter, query.filter) &&
      count_->query.hide_favorites == query.hide_favorites && count_->query.sort == query.sort;
  return std::max(page.total + kPageRows, same_query ? model_.total : 0);
}

std::uint64_t ListPager::store_page(const ListRequest& request, const ItemPage& page,
                                    std::uint64_t total) {
  if (request.reset) model_.rows.clear();
  std::unordered_set<std::string_view> ids;
  for (const auto& item : page.items) ids.insert(item->id.view());
  const std::uint64_t page_end = request.start + page.items.size();
  // An item that moved to another row must not be listed twice.
  std::erase_if(model_.rows, [&](const auto& entry) {
    // With start 20 and three items, a copy at row 5 goes, while rows 20 to 22 stay for the loop
    // below to overwrite.
    const bool outside = entry.first < request.start || entry.first >= page_end;
    return entry.first >= total || (outside && ids.contains(entry.second->id.view()));
  });
  // Stays at the start when nothing is stored, and is not lowered by what the pruning drops.
  std::uint64_t stored_end = request.start;
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    const std::uint64_t row = request.start + i;
    if (row >= total) break;
    model_.rows[row] = page.items[i];
    stored_end = row + 1;
  }
  model_.total = total;
  model_.loaded = true;
  list_model_prune(model_);
  return stored_end;
}

}  // namespace sv::app::clipboard
