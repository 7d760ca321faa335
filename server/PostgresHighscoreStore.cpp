#include "PostgresHighscoreStore.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <numeric>
#include <poll.h>

namespace
{
// Taken by whoever creates the schema, so that servers started together do not race at it.
constexpr const char* schema = R"sql(
        BEGIN;
        SET LOCAL client_min_messages = warning;
        SELECT pg_advisory_xact_lock(5139207144107139700);
        CREATE TABLE IF NOT EXISTS entries (
            id         bigint      GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
            tier       bigint      NOT NULL,
            throws     bigint      NOT NULL,
            credits    bigint      NOT NULL,
            firstname  text        NOT NULL,
            lastname   text        NOT NULL,
            address    text        NOT NULL DEFAULT '',
            contest    boolean     NOT NULL DEFAULT false,
            created_at timestamptz NOT NULL DEFAULT now()
        );
        CREATE INDEX IF NOT EXISTS entries_by_rank ON entries (tier, throws, id);
        -- Covering, so that the writers' look for newer entries of a tier reads only the new ones.
        CREATE INDEX IF NOT EXISTS entries_by_tier_id ON entries (tier, id) INCLUDE (throws);

        -- Every server keeps its answers in memory; these tell all of them what was committed.
        -- Added and deleted entries travel in the notifications, a batch in as few as it fits
        -- in (one carries less than 8000 bytes); anything else, and a bulk change, only as
        -- "changed", after which the lists are read again.
        CREATE OR REPLACE FUNCTION quirlo_tell_entries() RETURNS trigger LANGUAGE plpgsql AS $$
        DECLARE
            kind text := CASE TG_OP WHEN 'INSERT' THEN 'added' ELSE 'removed' END;
            row_count bigint;
            one text;
            payload text := '';
        BEGIN
            -- Counted first: a bulk copy must not build a payload of millions of rows to drop it.
            SELECT count(*) INTO row_count FROM changed_rows;
            IF row_count = 0 THEN
                RETURN NULL;
            END IF;
            IF row_count > 1000 THEN
                PERFORM pg_notify('quirlo_highscore', '{"changed":true}');
                RETURN NULL;
            END IF;
            FOR one IN SELECT json_build_array(tier, id, throws, firstname, lastname)::text
                         FROM changed_rows ORDER BY id LOOP
                IF octet_length(one) > 7800 THEN
                    PERFORM pg_notify('quirlo_highscore', '{"changed":true}');
                    CONTINUE;
                END IF;
                IF payload <> '' AND octet_length(payload) + octet_length(one) > 7800 THEN
                    PERFORM pg_notify('quirlo_highscore', '{"' || kind || '":[' || payload || ']}');
                    payload := '';
                END IF;
                payload := CASE WHEN payload = '' THEN one ELSE payload || ',' || one END;
            END LOOP;
            IF payload <> '' THEN
                PERFORM pg_notify('quirlo_highscore', '{"' || kind || '":[' || payload || ']}');
            END IF;
            RETURN NULL;
        END $$;
        CREATE OR REPLACE FUNCTION quirlo_tell_changed() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            PERFORM pg_notify('quirlo_highscore', '{"changed":true}');
            RETURN NULL;
        END $$;
        CREATE OR REPLACE TRIGGER entries_added AFTER INSERT ON entries
            REFERENCING NEW TABLE AS changed_rows FOR EACH STATEMENT EXECUTE FUNCTION quirlo_tell_entries();
        CREATE OR REPLACE TRIGGER entries_removed AFTER DELETE ON entries
            REFERENCING OLD TABLE AS changed_rows FOR EACH STATEMENT EXECUTE FUNCTION quirlo_tell_entries();
        CREATE OR REPLACE TRIGGER entries_changed AFTER UPDATE OR TRUNCATE ON entries
            FOR EACH STATEMENT EXECUTE FUNCTION quirlo_tell_changed();
        DROP FUNCTION IF EXISTS quirlo_tell_added();
        COMMIT;
    )sql";

// The locks of a batch's tiers, taken in the order given: ascending, for every batch of every
// server, so that no two wait for each other. A tier's lock is held until the batch commits, by
// every server: the tier's ids then follow the order of commits, and the place counted below is
// final when the batch commits.
constexpr PgConnection::Statement lockTiers {
    "lock_tiers", "SELECT pg_advisory_xact_lock(1364481, (tier % 2147483647)::int) FROM unnest($1::bigint[]) AS tier"
};

// A whole batch in one statement, so that it costs one trigger and one notification, not one per
// entry. An entry the same as one stored within the last two minutes is that entry sent again: a
// player who was told "try later" while the first attempt's COMMIT was still under way (a stalled
// database, a stop, nginx giving up), or whose answer was lost. It is answered with the stored
// one, never stored twice; the same goes for an entry that comes twice within the batch, whose
// first copy is stored. $8 holds ids below every entry of the window, so that only the tier's
// newest entries with these throws are looked at. One row per entry, in the batch's order: its
// id and whether it was sent again. The entries are inserted in the batch's order, so their ids are too.
constexpr PgConnection::Statement insertEntries { "insert_entries", R"sql(
        WITH batch AS (
            SELECT * FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::text[], $5::text[], $6::text[],
                                 $7::boolean[], $8::bigint[])
                     WITH ORDINALITY AS b (tier, throws, credits, firstname, lastname, address, contest, floor, n)),
        firsts AS (
            SELECT DISTINCT ON (tier, throws, credits, firstname, lastname, address, contest) *
              FROM batch ORDER BY tier, throws, credits, firstname, lastname, address, contest, n),
        looked AS (
            SELECT f.*, (SELECT e.id FROM entries e
                          WHERE e.tier = f.tier AND e.throws = f.throws AND e.id > f.floor AND e.credits = f.credits
                            AND e.firstname = f.firstname AND e.lastname = f.lastname AND e.address = f.address
                            AND e.contest = f.contest AND e.created_at > now() - interval '2 minutes'
                          ORDER BY e.id DESC LIMIT 1) AS stored_id
              FROM firsts f),
        made AS (
            INSERT INTO entries (tier, throws, credits, firstname, lastname, address, contest)
            SELECT tier, throws, credits, firstname, lastname, address, contest FROM looked
             WHERE stored_id IS NULL ORDER BY n
            RETURNING id, tier, throws, credits, firstname, lastname, address, contest)
        SELECT COALESCE(l.stored_id, m.id), l.stored_id IS NOT NULL OR b.n <> l.n
          FROM batch b
          JOIN looked l USING (tier, throws, credits, firstname, lastname, address, contest)
          LEFT JOIN made m USING (tier, throws, credits, firstname, lastname, address, contest)
         ORDER BY b.n
    )sql" };

// A batch commits without waiting for its log to reach the disk, so that its tiers' locks are free
// for the next batch (of any server) at once and not only after the sync. It is answered only once
// the transaction after it, which does wait (with the database's own synchronous_commit), has
// committed: its commit record comes after the batch's, and the log reaches the disk in order, so
// the batch is then as durable as if it had waited itself. An entry is never acknowledged before.
constexpr PgConnection::Statement commitWithoutWaiting { "commit_without_waiting",
                                                         "SELECT set_config('synchronous_commit', 'off', true)" };
constexpr PgConnection::Statement waitForDisk { "wait_for_disk", "SELECT pg_current_xact_id()" };

// What other servers added to the tiers since this one last looked ($2, per tier); a tier's ids
// grow with its commits.
constexpr PgConnection::Statement selectNewer { "select_newer", R"sql(
        SELECT known.tier, e.throws, e.id FROM unnest($1::bigint[], $2::bigint[]) AS known (tier, last_id)
         CROSS JOIN LATERAL (SELECT throws, id FROM entries WHERE tier = known.tier AND id > known.last_id) AS e
    )sql" };

constexpr PgConnection::Statement selectPlaces { "select_places", "SELECT tier, throws, id FROM entries" };

// The newest id older than the resubmit window and a minute more, read backwards from the newest id:
// only entries of the last minutes are passed. Ids are handed out in the order of inserts, which
// a transaction of seconds cannot turn round by a minute, so every entry of the window is above it.
constexpr PgConnection::Statement selectOldId {
    "select_old_id", "SELECT COALESCE((SELECT id FROM entries WHERE created_at <= now() - interval '3 minutes' "
                     "ORDER BY id DESC LIMIT 1), 0)"
};

constexpr PgConnection::Statement selectTop { "select_top", "SELECT id, firstname, lastname, throws FROM entries "
                                                            "WHERE tier = $1 ORDER BY throws, id LIMIT $2" };

// The tiers in use without reading every entry: each step seeks the next tier in the index.
constexpr PgConnection::Statement selectTiers { "select_tiers", R"sql(
        WITH RECURSIVE used (tier) AS (
            SELECT MIN(tier) FROM entries
            UNION ALL
            SELECT (SELECT MIN(tier) FROM entries WHERE tier > used.tier) FROM used WHERE used.tier IS NOT NULL)
        SELECT tier FROM used WHERE tier IS NOT NULL
    )sql" };

constexpr PgConnection::Statement selectEntrants {
    "select_entrants",
    "SELECT id, firstname, lastname, throws, address, credits, "
    "to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), place FROM "
    "(SELECT *, ROW_NUMBER() OVER (ORDER BY throws, id) AS place FROM entries WHERE tier = $1) ranked "
    "WHERE contest ORDER BY place"
};

constexpr PgConnection::Statement deleteOne { "delete_one", "DELETE FROM entries WHERE id = $1" };

// More entries than this wait for the next transaction, so that one transaction never grows without bound.
constexpr std::size_t maxBatch = 200;
// One writer: a batch is one round trip and a commit, and an entry's place is counted from the
// places as they stood when its batch committed. A second writer of the same server could apply
// its later batch to the places first, and the earlier batch would count entries committed after
// it; the database's tier locks order batches of different servers, the single writer those of one.
constexpr int writerCount = 1;

// Connections lent by the pool after lying idle this long are closed and made anew instead.
constexpr auto idleLimit = std::chrono::seconds (30);
// An entry sent again within this time is recognised (see insertEntry).
constexpr auto resubmitWindow = std::chrono::minutes (2);

// A PostgreSQL array of the values, each quoted, so that no name can end an element early.
std::string arrayOf (const std::vector<std::string>& values)
{
    std::string literal = "{";

    for (const auto& value : values)
    {
        if (literal.size() > 1)
            literal += ',';

        literal += '"';

        for (const char c : value)
        {
            if (c == '"' || c == '\\')
                literal += '\\';

            literal += c;
        }

        literal += '"';
    }

    return literal + '}';
}

std::string arrayOf (const std::vector<std::int64_t>& values)
{
    std::vector<std::string> texts;

    for (const auto value : values)
        texts.push_back (std::to_string (value));

    return arrayOf (texts);
}

void prepareSession (PgConnection& c)
{
    // statement_timeout and lock_timeout come with the connection's options. Every statement here
    // is best served by one plan whatever its values (index lookups per tier), so each is planned
    // once per connection. Left to choose, PostgreSQL plans a statement anew for its first calls
    // and then for every call on some connections (0.3-0.8 ms each time at 1M entries), and a
    // batch does that while it holds its tiers' locks, which other servers' batches wait for.
    c.execute ("SET plan_cache_mode = force_generic_plan");
}

HighscoreStore::ListedEntry readListed (const PGresult* rows, int row, std::int64_t rank)
{
    return { PgConnection::integer (rows, row, 0), rank, PgConnection::text (rows, row, 1),
             PgConnection::text (rows, row, 2), PgConnection::integer (rows, row, 3) };
}

std::vector<HighscoreStore::Committed> announcedEntries (const nlohmann::json& added)
{
    std::vector<HighscoreStore::Committed> entries;

    for (const auto& e : added)
        entries.push_back ({ e.at (0).get<std::int64_t>(),
                             { e.at (1).get<std::int64_t>(), 0, e.at (3).get<std::string>(),
                               e.at (4).get<std::string>(), e.at (2).get<std::int64_t>() } });

    return entries;
}
} // namespace

PostgresHighscoreStore::PostgresHighscoreStore (const std::string& databaseUrl, PgConnection::Limits connectionLimits)
    : url (databaseUrl)
    , limits (connectionLimits)
    , pool (url, limits, idleLimit, prepareSession)
    , waitingEntries (maxBatch)
{
    pool.acquire()->execute (schema);
}

PostgresHighscoreStore::~PostgresHighscoreStore()
{
    waitingEntries.close();

    for (auto& writer : writers)
        writer.join();

    stopListening = true;

    if (listener.joinable())
        listener.join();
}

void PostgresHighscoreStore::stopWaiting()
{
    stopListening = true;
    pool.abandon();

    const std::scoped_lock guard (listeningLock);

    if (listening != nullptr)
        listening->abort();
}

std::vector<HighscoreStore::ListedEntry> PostgresHighscoreStore::topEntries (std::int64_t tier, std::int64_t limit)
{
    return pool.withRetry (
        [&] (PgConnection& c)
        {
            const auto rows = c.run (selectTop, { std::to_string (tier), std::to_string (limit) });
            std::vector<ListedEntry> entries;

            for (int row = 0; row < PQntuples (rows.get()); ++row)
                entries.push_back (readListed (rows.get(), row, row + 1));

            return entries;
        });
}

std::vector<std::int64_t> PostgresHighscoreStore::tiers()
{
    return pool.withRetry (
        [&] (PgConnection& c)
        {
            const auto rows = c.run (selectTiers);
            std::vector<std::int64_t> result;

            for (int row = 0; row < PQntuples (rows.get()); ++row)
                result.push_back (PgConnection::integer (rows.get(), row, 0));

            return result;
        });
}

bool PostgresHighscoreStore::remove (std::int64_t id)
{
    return pool.withRetry (
        [&] (PgConnection& c)
        { return std::string_view (PQcmdTuples (c.run (deleteOne, { std::to_string (id) }).get())) != "0"; });
}

std::vector<HighscoreStore::Entrant> PostgresHighscoreStore::contestEntrants (std::int64_t tier)
{
    return pool.withRetry (
        [&] (PgConnection& c)
        {
            const auto rows = c.run (selectEntrants, { std::to_string (tier) });
            std::vector<Entrant> result;

            for (int row = 0; row < PQntuples (rows.get()); ++row)
                result.push_back ({ readListed (rows.get(), row, PgConnection::integer (rows.get(), row, 7)),
                                    PgConnection::text (rows.get(), row, 4), PgConnection::integer (rows.get(), row, 5),
                                    PgConnection::text (rows.get(), row, 6) });

            return result;
        });
}

void PostgresHighscoreStore::lookForChangesElsewhere()
{
    // The database announces every change itself; the listening thread passes it on.
}

void PostgresHighscoreStore::startWriting()
{
    std::call_once (listenerStarted,
                    [this]
                    {
                        // Listening before the places are read, so that no change falls between the
                        // two: the places then need not be forgotten when the listening starts.
                        std::unique_ptr<PgConnection> first;

                        try
                        {
                            first = std::make_unique<PgConnection> (url, limits, &stopListening);
                            first->execute ("LISTEN quirlo_highscore");
                        }
                        catch (const highscore::StoreError&)
                        {
                            first.reset();
                        }

                        readAllPlaces();
                        listener =
                            std::thread ([this, heard = std::move (first)]() mutable { listen (std::move (heard)); });
                    });
    startWriters();
}

void PostgresHighscoreStore::startWriters()
{
    std::call_once (writersStarted,
                    [this]
                    {
                        for (int i = 0; i < writerCount; ++i)
                            writers.emplace_back ([this] { writeBatches(); });
                    });
}

void PostgresHighscoreStore::add (highscore::Submission entry, Completion done)
{
    startWriters();
    waitingEntries.submit (std::move (entry), std::move (done));
}

void PostgresHighscoreStore::writeBatches()
{
    for (auto batch = waitingEntries.nextBatch(); !batch.empty(); batch = waitingEntries.nextBatch())
        commit (batch);
}

void PostgresHighscoreStore::commit (const std::vector<PendingEntries::Pending>& batch)
{
    std::vector<Added> added;

    try
    {
        // A connection found lost before anything of the batch could be committed (the database
        // restarted since it was last used) is replaced once; one lost while COMMIT was under way
        // may have committed, so its entries are refused rather than stored twice.
        added = pool.withRetry ([&] (PgConnection& c) { return insert (c, batch); });
    }
    catch (const std::exception& e)
    {
        // Nothing of the batch is acknowledged; its entries are refused and may be sent again.
        const Outcome refused { highscore::StoreError (e.what()) };

        for (const auto& pending : batch)
            pending.done (refused);

        return;
    }

    std::vector<Committed> committed;

    for (std::size_t i = 0; i < batch.size(); ++i)
    {
        const auto& e = batch[i].entry;
        committed.push_back ({ e.tier, { added[i].id, added[i].rank, e.firstname, e.lastname, e.throws } });
    }

    tellCommitted (committed);

    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].done (Outcome { added[i] });
}

std::vector<HighscoreStore::Added> PostgresHighscoreStore::insert (PgConnection& c,
                                                                   const std::vector<PendingEntries::Pending>& batch)
{
    std::vector<std::int64_t> tiersInBatch;

    for (const auto& pending : batch)
        tiersInBatch.push_back (pending.entry.tier);

    // In one order for every batch of every server, so that no two wait for each other.
    std::sort (tiersInBatch.begin(), tiersInBatch.end());
    tiersInBatch.erase (std::unique (tiersInBatch.begin(), tiersInBatch.end()), tiersInBatch.end());

    std::vector<PgConnection::Step> steps;

    {
        const std::scoped_lock guard (placesLock);

        if (std::all_of (tiersInBatch.begin(), tiersInBatch.end(), [this] (auto t) { return places[t].complete; }))
            steps = stepsAtOnce (batch, tiersInBatch);
    }

    auto added = steps.empty() ? insertReadingTiers (c, batch, tiersInBatch) : placesAfter (c.runAll (steps), batch);
    noteIds (tiersInBatch);
    return added;
}

std::vector<PgConnection::Step> PostgresHighscoreStore::stepsAtOnce (const std::vector<PendingEntries::Pending>& batch,
                                                                     const std::vector<std::int64_t>& tiersInBatch)
{
    // The whole batch in one round trip: the tiers' locks, the look for what other servers added
    // since, the inserts and the commit, then the wait for the disk. The locks are held for that
    // one round trip and the commit, not for a round trip per statement nor for the disk.
    std::vector<std::int64_t> lastIds;

    for (const auto tier : tiersInBatch)
        lastIds.push_back (places[tier].lastId);

    auto inserts = insertStep (batch);
    inserts.endsTransaction = true;
    return { { &commitWithoutWaiting, {} },
             { &lockTiers, { arrayOf (tiersInBatch) } },
             { &selectNewer, { arrayOf (tiersInBatch), arrayOf (lastIds) } },
             std::move (inserts),
             { &waitForDisk, {} } };
}

PgConnection::Step PostgresHighscoreStore::insertStep (const std::vector<PendingEntries::Pending>& batch)
{
    std::vector<std::int64_t> tiers, throws, credits, floors;
    std::vector<std::string> firstnames, lastnames, addresses, contests;

    for (const auto& pending : batch)
    {
        const auto& e = pending.entry;
        tiers.push_back (e.tier);
        throws.push_back (e.throws);
        credits.push_back (e.credits);
        firstnames.push_back (e.firstname);
        lastnames.push_back (e.lastname);
        addresses.push_back (e.address);
        contests.push_back (e.contest ? "true" : "false");
        floors.push_back (idFloor (e.tier));
    }

    return { &insertEntries,
             { arrayOf (tiers), arrayOf (throws), arrayOf (credits), arrayOf (firstnames), arrayOf (lastnames),
               arrayOf (addresses), arrayOf (contests), arrayOf (floors) } };
}

std::vector<HighscoreStore::Added>
PostgresHighscoreStore::placesAfter (const std::vector<PgConnection::Result>& results,
                                     const std::vector<PendingEntries::Pending>& batch)
{
    // Committed. Rows another writer of this server has added already are added once.
    const std::scoped_lock guard (placesLock);
    noteNewer (results[2].get());
    return placesOf (results[3].get(), batch);
}

void PostgresHighscoreStore::noteNewer (const PGresult* rows)
{
    for (int row = 0; row < PQntuples (rows); ++row)
    {
        const auto tier = PgConnection::integer (rows, row, 0);
        const auto id = PgConnection::integer (rows, row, 2);
        auto& known = places[tier];
        known.ranks.add (tier, PgConnection::integer (rows, row, 1), id);
        known.lastId = std::max (known.lastId, id);
    }
}

std::vector<HighscoreStore::Added> PostgresHighscoreStore::placesOf (const PGresult* rows,
                                                                     const std::vector<PendingEntries::Pending>& batch)
{
    if (static_cast<std::size_t> (PQntuples (rows)) != batch.size())
        throw highscore::StoreError ("PostgreSQL: the batch's inserts answered with another number of rows");

    // In the order of ids, so that an entry's place counts the entries committed before it, and
    // those of its own batch with lower ids among them.
    std::vector<int> byId (batch.size());
    std::iota (byId.begin(), byId.end(), 0);
    std::ranges::stable_sort (byId, {}, [rows] (int row) { return PgConnection::integer (rows, row, 0); });
    std::vector<Added> added (batch.size());

    for (const auto row : byId)
    {
        const auto& e = batch[static_cast<std::size_t> (row)].entry;
        const auto id = PgConnection::integer (rows, row, 0);
        auto& known = places[e.tier];
        known.lastId = std::max (known.lastId, id);
        added[static_cast<std::size_t> (row)] = { id, known.ranks.add (e.tier, e.throws, id),
                                                  PgConnection::text (rows, row, 1) == "t" };
    }

    return added;
}

std::vector<HighscoreStore::Added>
PostgresHighscoreStore::insertReadingTiers (PgConnection& c, const std::vector<PendingEntries::Pending>& batch,
                                            const std::vector<std::int64_t>& tiersInBatch)
{
    // A tier whose places are uncertain (read first, or after a change elsewhere) is read whole
    // while its lock is held, before anything is inserted.
    c.execute ("BEGIN");
    c.run (lockTiers, { arrayOf (tiersInBatch) });

    for (const auto tier : tiersInBatch)
        catchUp (c, tier);

    bool inserted = false;

    try
    {
        PgConnection::Step step;

        {
            const std::scoped_lock guard (placesLock);
            step = insertStep (batch);
        }

        const auto rows = c.run (*step.statement, step.parameters);
        inserted = true;
        std::vector<Added> added;

        {
            const std::scoped_lock guard (placesLock);
            added = placesOf (rows.get(), batch);
        }

        c.execute ("COMMIT");
        return added;
    }
    catch (const std::exception& e)
    {
        // The places hold entries that were not committed: the tiers are read again next time.
        {
            const std::scoped_lock guard (placesLock);

            for (const auto tier : tiersInBatch)
                places[tier].complete = false;
        }

        // Not retried when the COMMIT itself failed: whether it happened is unknown.
        if (inserted)
            throw std::runtime_error (e.what());

        throw;
    }
}

void PostgresHighscoreStore::catchUp (PgConnection& c, std::int64_t tier)
{
    std::int64_t after = 0;
    std::uint64_t generation = 0;

    {
        const std::scoped_lock guard (placesLock);
        const auto& known = places[tier];
        after = known.complete ? known.lastId : 0;
        generation = placesGeneration;
    }

    const auto rows = c.run (selectNewer, { arrayOf (std::vector { tier }), arrayOf (std::vector { after }) });
    const std::scoped_lock guard (placesLock);

    if (after == 0)
    {
        // Read whole: only a change noticed after this read leaves the places uncertain.
        auto& known = places[tier];
        auto history = std::move (known.idHistory);
        known = KnownTier {};
        known.idHistory = std::move (history);
        known.complete = generation == placesGeneration;
    }

    noteNewer (rows.get());
}

void PostgresHighscoreStore::readAllPlaces()
{
    std::uint64_t generation = 0;

    {
        const std::scoped_lock guard (placesLock);
        generation = placesGeneration;
    }

    // Without the tiers' locks: an entry committed after this read has a higher id than every
    // entry of its tier in it, so the writers' looks for newer ids find it.
    const auto rows = pool.withRetry ([] (PgConnection& c) { return c.run (selectPlaces); });
    const auto oldId =
        pool.withRetry ([] (PgConnection& c) { return PgConnection::integer (c.run (selectOldId).get(), 0, 0); });
    std::map<std::int64_t, KnownTier> read;

    for (int row = 0; row < PQntuples (rows.get()); ++row)
    {
        const auto tier = PgConnection::integer (rows.get(), row, 0);
        const auto id = PgConnection::integer (rows.get(), row, 2);
        auto& known = read[tier];
        known.ranks.add (tier, PgConnection::integer (rows.get(), row, 1), id);
        known.lastId = std::max (known.lastId, id);
        known.complete = true;
    }

    const std::scoped_lock guard (placesLock);
    startFloor = oldId;

    if (generation == placesGeneration)
        places = std::move (read);
}

void PostgresHighscoreStore::forgetPlaces()
{
    const std::scoped_lock guard (placesLock);
    ++placesGeneration;

    for (auto& [tier, known] : places)
        known.complete = false;
}

void PostgresHighscoreStore::listen (std::unique_ptr<PgConnection> first)
{
    if (first != nullptr)
    {
        try
        {
            listenOn (*first);
        }
        catch (const std::exception&)
        {
            pool.dropIdle();
        }

        first.reset();
    }

    while (!stopListening)
    {
        try
        {
            PgConnection connection (url, limits, &stopListening);
            connection.execute ("LISTEN quirlo_highscore");
            // Whatever was committed while nobody listened is known only to the database.
            forgetPlaces();
            tellChangedElsewhere();
            listenOn (connection);
        }
        catch (const std::exception&)
        {
            // The database is away, or the way to it: the pool's idle connections most likely went
            // the same way, and are not tried first. It is looked for again shortly.
            pool.dropIdle();
        }

        for (int i = 0; i < 10 && !stopListening; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

void PostgresHighscoreStore::listenOn (PgConnection& connection)
{
    struct Shown
    {
        PostgresHighscoreStore& store;

        Shown (PostgresHighscoreStore& s, PgConnection& c)
            : store (s)
        {
            const std::scoped_lock guard (store.listeningLock);
            store.listening = &c;
        }

        ~Shown()
        {
            const std::scoped_lock guard (store.listeningLock);
            store.listening = nullptr;
        }
    } shown (*this, connection);

    // A connection that only waits for notifications would never notice that its peer is gone (a
    // dropped NAT entry, a database that vanished): it is asked for an answer now and then, and
    // one that gives none in time is replaced, with every list read again.
    auto nextPing = PgConnection::Clock::now() + limits.statement;

    while (!stopListening && connection.isUsable())
    {
        pollfd ready { connection.socket(), POLLIN, 0 };

        // A short wait, so that closing never waits long for this thread.
        if (::poll (&ready, 1, 100) < 0)
            continue;

        for (const auto& payload : connection.takeNotifications())
            announce (payload);

        if (PgConnection::Clock::now() >= nextPing)
        {
            connection.execute ("SELECT 1");
            nextPing = PgConnection::Clock::now() + limits.statement;
        }
    }
}

void PostgresHighscoreStore::noteIds (const std::vector<std::int64_t>& tiers)
{
    const auto now = PgConnection::Clock::now();
    const std::scoped_lock guard (placesLock);

    for (const auto tier : tiers)
    {
        auto& history = places[tier].idHistory;

        if (history.empty() || now - history.back().first >= std::chrono::seconds (1))
            history.emplace_back (now, places[tier].lastId);
    }
}

std::int64_t PostgresHighscoreStore::idFloor (std::int64_t tier)
{
    // The newest id of the tier as known at least a window ago: every entry made since then has a
    // higher id (ids are handed out in order), so the look for a resent entry starts above it.
    const auto before = PgConnection::Clock::now() - resubmitWindow;
    auto& history = places[tier].idHistory;
    std::int64_t floor = startFloor;

    while (!history.empty() && history.front().first <= before)
    {
        floor = std::max (floor, history.front().second);
        history.pop_front();
    }

    if (floor > startFloor)
        history.emplace_front (before, floor);

    return floor;
}

void PostgresHighscoreStore::announce (const std::string& payload)
{
    const auto message = nlohmann::json::parse (payload, nullptr, false);

    try
    {
        if (message.is_object() && message.contains ("added"))
            return tellCommitted (announcedEntries (message.at ("added")));

        if (message.is_object() && message.contains ("removed"))
            return forgetRemoved (announcedEntries (message.at ("removed")));
    }
    catch (const nlohmann::json::exception&)
    {
        // Not what the triggers send; the lists are read again below.
    }

    // Anything else but an addition or a deletion leaves every place uncertain.
    forgetPlaces();
    tellChangedElsewhere();
}

void PostgresHighscoreStore::forgetRemoved (const std::vector<Committed>& entries)
{
    {
        const std::scoped_lock guard (placesLock);

        for (const auto& [tier, entry] : entries)
        {
            auto& known = places[tier];
            known.ranks.remove (tier, entry.throws, entry.id);

            // Not seen by the writer yet: its look for newer entries under way may have read it
            // before the deletion, and would put it back. The tier is read whole next time.
            if (entry.id > known.lastId)
                known.complete = false;
        }
    }

    tellRemoved (entries);
}
