// Radio favourites and podcast subscriptions: two lists the user orders by hand.
//
// Order rule, the same for both tables: rows with sort order 0 come first, by name without
// regard to ASCII case, then the numbered rows by number. A new row gets 0 while the whole table
// is unordered, else the largest number + 1, so it lists last; the statement computes this
// itself. Saving an order numbers the given rows 1, 2, 3 ... in one transaction; an import adds
// its rows in one transaction too, so a failure or a crash part-way leaves no half import.
#include "library/store/database.h"
#include "library/store/database_internal.h"

namespace {

// Gives each id its index + 1 as sort order; all rows or none.
bool SaveOrder(const char* updateSql, const std::vector<int32_t>& ids) {
  db::Transaction transaction;
  if (!transaction.ok()) return false;
  db::Statement update(updateSql);
  if (!update.ok()) return false;
  for (size_t i = 0; i < ids.size(); ++i) {
    update.Reset();
    update.Bind(1, static_cast<int64_t>(i) + 1).Bind(2, ids[i]);
    if (!update.StepDone()) return false;
  }
  return transaction.Commit();
}

template <typename Row>
std::vector<int32_t> IdsOf(const std::vector<Row>& rows) {
  std::vector<int32_t> ids;
  ids.reserve(rows.size());
  for (const Row& row : rows) ids.push_back(row.id);
  return ids;
}

#define TB_NEXT_FAVORITE_ORDER                                              \
  "SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END " \
  "FROM radio_favorites"
constexpr const char* kInsertFavorite =
    "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, "
    "(" TB_NEXT_FAVORITE_ORDER "))";
constexpr const char* kNextFavoriteOrder = TB_NEXT_FAVORITE_ORDER;
#undef TB_NEXT_FAVORITE_ORDER
constexpr const char* kImportFavorite =
    "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, ?)";

#define TB_INSERT_SUBSCRIPTION                                                               \
  "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) "  \
  "VALUES (?, ?, ?, ?, "                                                                      \
  "(SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END "                \
  "FROM podcast_subscriptions))"
// The single add fails on a feed URL already subscribed, which its caller reports; an import
// skips it and counts it.
constexpr const char* kInsertSubscription = TB_INSERT_SUBSCRIPTION;
constexpr const char* kImportSubscription =
    TB_INSERT_SUBSCRIPTION " ON CONFLICT (feed_url) DO NOTHING";
#undef TB_INSERT_SUBSCRIPTION

}  // namespace

int32_t AddRadioFavorite(const std::wstring& name, const std::wstring& url) {
  db::Statement insert(kInsertFavorite);
  insert.Bind(1, name).Bind(2, url).Bind(3, db::Now());
  return db::InsertedId(insert.StepDone());
}

// The import gives its rows the sort orders one by one adds would give them, without asking the
// table for its largest order again at each row (a scan of the whole table each time): 0 for
// all while the table is unordered, else the next numbers after the largest.
int32_t AddRadioFavorites(const std::vector<RadioFavorite>& favorites) {
  db::Transaction transaction;
  if (!transaction.ok()) return -1;
  int64_t firstOrder = 0;
  {
    db::Statement next(kNextFavoriteOrder);
    if (!next.StepRow()) return -1;
    firstOrder = next.Int64(0);
  }
  db::Statement insert(kImportFavorite);
  if (!insert.ok()) return -1;
  const int64_t now = db::Now();
  for (size_t i = 0; i < favorites.size(); ++i) {
    insert.Reset();
    insert.Bind(1, favorites[i].name).Bind(2, favorites[i].url).Bind(3, now);
    insert.Bind(4, firstOrder > 0 ? firstOrder + static_cast<int64_t>(i) : 0);
    if (!insert.StepDone()) return -1;
  }
  return transaction.Commit() ? static_cast<int32_t>(favorites.size()) : -1;
}

bool UpdateRadioFavorite(int32_t id, const std::wstring& name, const std::wstring& url) {
  db::Statement update("UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?");
  update.Bind(1, name).Bind(2, url).Bind(3, id);
  return update.StepDone();
}

bool DeleteRadioFavorite(int32_t id) {
  return db::ExecuteForId("DELETE FROM radio_favorites WHERE id = ?", id);
}

std::vector<RadioFavorite> GetRadioFavorites() {
  std::vector<RadioFavorite> favorites;
  db::Statement query(
      "SELECT id, name, url, created, sort_order FROM radio_favorites "
      "ORDER BY sort_order ASC, name COLLATE NOCASE ASC, id ASC");
  while (query.StepRow()) {
    favorites.push_back(
        {query.Int(0), query.Text(1), query.Text(2), query.Int64(3), query.Int(4)});
  }
  return favorites;
}

bool SaveRadioFavoriteOrder(const std::vector<RadioFavorite>& favorites) {
  return SaveOrder("UPDATE radio_favorites SET sort_order = ? WHERE id = ?", IdsOf(favorites));
}

bool ResetRadioFavoriteOrder() { return db::Execute("UPDATE radio_favorites SET sort_order = 0"); }

int32_t AddPodcastSubscription(const std::wstring& name, const std::wstring& feedUrl,
                               const std::wstring& imageUrl) {
  db::Statement insert(kInsertSubscription);
  insert.Bind(1, name).Bind(2, feedUrl).Bind(3, imageUrl).Bind(4, db::Now());
  return db::InsertedId(insert.StepDone());
}

int32_t AddPodcastSubscriptions(const std::vector<PodcastSubscription>& subscriptions) {
  db::Transaction transaction;
  if (!transaction.ok()) return -1;
  db::Statement insert(kImportSubscription);
  if (!insert.ok()) return -1;
  const int64_t now = db::Now();
  int32_t added = 0;
  for (const PodcastSubscription& s : subscriptions) {
    insert.Reset();
    insert.Bind(1, s.name).Bind(2, s.feedUrl).Bind(3, s.imageUrl).Bind(4, now);
    if (!insert.StepDone()) return -1;
    added += sqlite3_changes(db::Connection());  // 0 when the feed URL was already there
  }
  return transaction.Commit() ? added : -1;
}

bool TouchPodcastSubscription(int32_t id) {
  db::Statement update("UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?");
  update.Bind(1, db::Now()).Bind(2, id);
  return update.StepDone();
}

bool DeletePodcastSubscription(int32_t id) {
  return db::ExecuteForId("DELETE FROM podcast_subscriptions WHERE id = ?", id);
}

std::vector<PodcastSubscription> GetPodcastSubscriptions() {
  std::vector<PodcastSubscription> subscriptions;
  db::Statement query(
      "SELECT id, name, feed_url, image_url, last_updated, sort_order FROM podcast_subscriptions "
      "ORDER BY sort_order ASC, name COLLATE NOCASE ASC, id ASC");
  while (query.StepRow()) {
    subscriptions.push_back({query.Int(0), query.Text(1), query.Text(2), query.Text(3),
                             query.Int64(4), query.Int(5)});
  }
  return subscriptions;
}

bool SavePodcastOrder(const std::vector<PodcastSubscription>& subscriptions) {
  return SaveOrder("UPDATE podcast_subscriptions SET sort_order = ? WHERE id = ?",
                   IdsOf(subscriptions));
}

bool ResetPodcastOrder() {
  return db::Execute("UPDATE podcast_subscriptions SET sort_order = 0");
}
