// quirlo-highscore: the highscore server of Quirlo Professional and the maker's commands for its database.

#include "HighscoreMigration.h"
#include "HighscoreServer.h"
#include "HighscoreStoreFactory.h"
#include "SqliteHighscoreStore.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Written by hand, so a command or option added to optionsOf has to be added here too. It goes to
// standard error, which keeps it out of a redirected export.
constexpr const char* usage =
    "Aufruf:\n"
    "  quirlo-highscore [serve] [--db DATEI] [--host ADRESSE] [--port N] [--threads N] [--list-limit N]\n"
    "                   [--request-deadline SEKUNDEN] [--db-timeout SEKUNDEN] [--entry-deadline SEKUNDEN]\n"
    "  quirlo-highscore export-contest --tier N|all [--db DATEI]   Gewinnspiel-Teilnehmer als CSV\n"
    "  quirlo-highscore delete --id N [--db DATEI]                 einen Eintrag löschen\n"
    "  quirlo-highscore backup --to DATEI [--db DATEI]             Sicherung, auch während der Server läuft\n"
    "  quirlo-highscore migrate --from DATEI --to postgresql://...           eine SQLite-Datenbank übernehmen\n"
    "\n"
    "DATEI ist eine SQLite-Datenbank oder eine PostgreSQL-Adresse (postgresql://...); das Passwort\n"
    "gehört nicht in die Adresse, sondern nach PGPASSWORD oder ~/.pgpass.\n"
    "Umgebung: QUIRLO_HIGHSCORE_DB, QUIRLO_HIGHSCORE_HOST, QUIRLO_HIGHSCORE_PORT.\n"
    "Ohne --db: $XDG_DATA_HOME/Quirlo/highscores.db (sonst ~/.local/share/Quirlo/highscores.db).\n";

/** A command line that is not understood: the reason is printed above the usage text, exit status 2. */
struct UsageError
{
    // Empty when help was asked for; main then prints the usage text alone.
    std::string reason;
};

// What parseCommandLine found. Option names are stored without their dashes, and values are raw
// text that each command checks for itself.
struct CommandLine
{
    std::string command = "serve";
    std::map<std::string, std::string> options;
};

// The options each command accepts. parseCommandLine refuses whatever is not listed, so a
// setting() lookup for an unlisted option can only find the environment or nothing.
const std::map<std::string, std::set<std::string>> optionsOf {
    { "serve", { "db", "host", "port", "threads", "list-limit", "request-deadline", "db-timeout", "entry-deadline" } },
    { "export-contest", { "db", "tier" } },
    { "delete", { "db", "id" } },
    { "backup", { "db", "to" } },
    { "migrate", { "from", "to" } },
};

// Splits the arguments into one command and pairs of option and value. "delete --id 7" gives
// command "delete" and options { id: "7" }; no arguments at all give "serve" with no options.
CommandLine parseCommandLine (int argc, char** argv)
{
    CommandLine line;
    int i = 1;

    // A first argument that starts with a dash is already an option, so "--port 8080" keeps the
    // default command.
    if (i < argc && argv[i][0] != '-')
        line.command = argv[i++];

    const auto known = optionsOf.find (line.command);

    if (known == optionsOf.end())
        throw UsageError { "unbekannter Befehl " + line.command };

    // Steps by two because each option takes exactly one value. The value is taken as it stands,
    // even when it begins with a dash.
    for (; i < argc; i += 2)
    {
        const std::string name = argv[i];

        if (name == "--help" || name == "-h")
            throw UsageError {};

        // The prefix test comes first: it guarantees two characters, without which substr (2)
        // could throw on a shorter argument.
        if (name.rfind ("--", 0) != 0 || !known->second.contains (name.substr (2)))
            throw UsageError { "unbekannte Option " + name };

        if (i + 1 >= argc)
            throw UsageError { name + " braucht einen Wert" };

        // An option given twice keeps its last value.
        line.options[name.substr (2)] = argv[i + 1];
    }

    return line;
}

// The command line wins over the environment. An option given as an empty text counts as set,
// while an empty environment variable counts as absent. Pass nullptr for settings that have no
// variable.
std::optional<std::string> setting (const CommandLine& line, const std::string& option, const char* environment)
{
    if (const auto found = line.options.find (option); found != line.options.end())
        return found->second;

    if (const char* value = environment != nullptr ? std::getenv (environment) : nullptr;
        value != nullptr && *value != 0)
        return std::string (value);

    return std::nullopt;
}

/** A whole number within [lowest, highest], the fallback when the setting is absent. */
std::int64_t numberSetting (const CommandLine& line, const std::string& option, const char* environment,
                            std::int64_t fallback, std::int64_t lowest, std::int64_t highest)
{
    const auto text = setting (line, option, environment);

    // The fallback is returned without a range check, so a caller may pass one outside the range
    // to mark "not given", as deleteEntry does with 0.
    if (!text)
        return fallback;

    std::int64_t value = 0;
    const auto* end = text->data() + text->size();
    const auto [ptr, error] = std::from_chars (text->data(), end, value);

    // from_chars takes no leading space or plus sign and reports overflow through error. For "80x"
    // it reads 80 and stops at the x, so ptr != end refuses the text instead of accepting half of
    // it.
    if (text->empty() || error != std::errc() || ptr != end || value < lowest || value > highest)
        throw UsageError { "--" + option + " muss eine ganze Zahl von " + std::to_string (lowest) + " bis " +
                           std::to_string (highest) + " sein, nicht \"" + *text + "\"" };

    return value;
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules demand. With neither
// variable usable, the path starts at the current directory.
std::string defaultDatabasePath()
{
    std::filesystem::path dataHome;

    if (const char* xdg = std::getenv ("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        dataHome = xdg;
    else if (const char* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        dataHome = std::filesystem::path (home) / ".local" / "share";
    else
        dataHome = ".";

    return (dataHome / "Quirlo" / "highscores.db").string();
}

// Chooses the database for every command except migrate. A PostgreSQL address is returned before
// the folder step, which would otherwise treat it as a file path and create directories from it.
std::string databasePath (const CommandLine& line)
{
    const auto path = setting (line, "db", "QUIRLO_HIGHSCORE_DB").value_or (defaultDatabasePath());

    if (highscore::stores::isPostgresUrl (path))
        return path;

    const auto folder = std::filesystem::path (path).parent_path();
    std::error_code ignored;

    // A bare file name such as "scores.db" has an empty parent path and needs no folder. The error
    // code overload keeps a failure here from throwing.
    if (!folder.empty())
        std::filesystem::create_directories (folder, ignored);

    return path;
}

void writeLogLine (std::string_view line)
{
    // One write per line keeps lines whole when several threads log at once.
    std::string whole (line);
    whole += '\n';
    // A failed or partial write is dropped; the variable exists only to take the result.
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, whole.data(), whole.size());
}

// Quoted as CSV requires; a leading formula character is defused, since the file is meant for a
// spreadsheet and the names are other people's input.
std::string csvField (std::string_view value)
{
    // The text -5 "x" becomes "'-5 ""x""": an apostrophe goes before the minus, each inner quote
    // is doubled, and the whole is quoted. An empty text becomes "".
    std::string field = "\"";

    if (!value.empty() && std::string_view ("=+-@\t\r").find (value.front()) != std::string_view::npos)
        field += '\'';

    for (const auto c : value)
        field += c == '"' ? std::string ("\"\"") : std::string (1, c);

    return field + '"';
}

// German spreadsheet programs split at ';' (',' is their decimal mark) and read a file as UTF-8
// only when it starts with the byte-order mark.
int exportContest (const CommandLine& line)
{
    const auto tierText = setting (line, "tier", nullptr);
    std::vector<std::int64_t> tiers;
    const auto store = highscore::stores::open (databasePath (line), false);

    // An absent --tier compares unequal to "all" and falls through to the number branch, where the
    // fallback 0 is no tier and ends in the usage error. So does 300, which is in range but no
    // multiple of 200.
    if (tierText == "all")
        tiers = store->tiers();
    else if (const auto tier = numberSetting (line, "tier", nullptr, 0, 0, highscore::maxTier);
             highscore::tierFromNumber (tier))
        tiers = { tier };
    else
        throw UsageError { "--tier muss ein positives Vielfaches von 200 bis " + std::to_string (highscore::maxTier) +
                           " sein, oder all" };

    std::cout << "\xEF\xBB\xBF"
              << "stufe;id;platz;vorname;nachname;adresse;wuerfe;credits;eingetragen\r\n";
    int withoutAddress = 0;

    for (const auto tier : tiers)
    {
        for (const auto& e : store->contestEntrants (tier))
        {
            // Nobody can be sent a prize without an address, so such entrants are left out.
            if (e.address.empty())
            {
                ++withoutAddress;
                continue;
            }

            // Numbers are written bare. Texts go through csvField, so a semicolon or line break in
            // a name cannot split the row.
            std::cout << tier << ';' << e.entry.id << ';' << e.entry.rank << ';' << csvField (e.entry.firstname) << ';'
                      << csvField (e.entry.lastname) << ';' << csvField (e.address) << ';' << e.entry.throws << ';'
                      << e.credits << ';' << csvField (e.createdAt) << "\r\n";
        }
    }

    // The note goes to standard error because standard output carries the CSV.
    if (withoutAddress > 0)
        std::cerr << "export-contest: " << withoutAddress
                  << " Teilnahme(n) ohne Adresse ausgelassen: an sie kann kein Gewinn gehen.\n";

    return 0;
}

int deleteEntry (const CommandLine& line)
{
    // A missing --id yields 0, which no accepted value can be, and the check below turns it into a
    // usage error. Both checks come before the database is opened.
    const auto id = numberSetting (line, "id", nullptr, 0, 1, INT64_MAX);

    if (!line.options.contains ("id"))
        throw UsageError { "delete braucht --id" };

    const auto store = highscore::stores::open (databasePath (line), false);

    if (!store->remove (id))
    {
        std::cerr << "Kein Eintrag mit der Nummer " << id << ".\n";
        return 1;
    }

    std::cout << "Eintrag " << id << " gelöscht.\n";
    return 0;
}

// Works on SQLite only, so it builds that store directly instead of going through stores::open. A
// PostgreSQL address is refused before any store is created.
int backup (const CommandLine& line)
{
    const auto target = setting (line, "to", nullptr);

    if (!target || target->empty())
        throw UsageError { "backup braucht --to DATEI" };

    const auto path = databasePath (line);

    if (highscore::stores::isPostgresUrl (path))
        throw UsageError { "backup sichert eine SQLite-Datenbank; PostgreSQL sichert pg_dump" };

    SqliteHighscoreStore store (path);
    const auto entries = store.backupTo (*target);
    std::cout << "Sicherung mit " << entries << " Einträgen in " << *target << " geschrieben.\n";
    return 0;
}

// Takes the error number as a parameter because errno may have changed by the time the message is
// built.
std::string bindFailure (const HighscoreServer::Settings& settings, int error)
{
    const auto where = settings.host + ':' + std::to_string (settings.port);

    if (error == EADDRINUSE)
        return "quirlo-highscore: " + where + " ist schon belegt - läuft dort schon ein Server?\n";

    return "quirlo-highscore: " + where + " ist nicht verfügbar (" + std::strerror (error) + ").\n";
}

// Does not use databasePath: both ends must be named, and neither the default path nor
// QUIRLO_HIGHSCORE_DB applies. Wrong arguments give status 2 with one line instead of the whole
// usage text.
int migrate (const CommandLine& line)
{
    const auto from = setting (line, "from", nullptr);
    const auto to = setting (line, "to", nullptr);

    if (!from || !to || !highscore::stores::isPostgresUrl (*to))
    {
        std::cerr << "migrate: --from DATEI (SQLite) und --to postgresql://... angeben.\n";
        return 2;
    }

    // The callback reports progress on standard error; the final count goes to standard output.
    const auto copied = highscore::migrateToPostgres (*from, *to,
                                                      [] (std::int64_t done, std::int64_t total) {
                                                          std::cerr << "migrate: " << done << " von " << total
                                                                    << " Einträgen übertragen\n";
                                                      });

    std::cout << copied << " Einträge nach " << highscore::stores::printableName (*to) << " übernommen.\n";
    return 0;
}

// Reads and checks all numeric settings before it opens the database, so a bad value ends the
// command without touching it. Then it binds, starts the signal thread and blocks in run() until
// the server stops.
int serve (const CommandLine& line)
{
    HighscoreServer::Settings settings;
    settings.host = setting (line, "host", "QUIRLO_HIGHSCORE_HOST").value_or (settings.host);
    // Port 0 asks the system for a free port, so the ready line below prints boundPort and not
    // this setting. The range check makes the cast to int lossless.
    settings.port = static_cast<int> (numberSetting (line, "port", "QUIRLO_HIGHSCORE_PORT", settings.port, 0, 65535));
    settings.threads = static_cast<int> (numberSetting (line, "threads", nullptr, settings.threads, 1, 64));
    settings.listLimit = numberSetting (line, "list-limit", nullptr, settings.listLimit, 1, 100000);
    // The default is converted to whole seconds to serve as the fallback, since the option is
    // given in seconds.
    settings.requestDeadline = std::chrono::seconds (
        numberSetting (line, "request-deadline", nullptr,
                       std::chrono::duration_cast<std::chrono::seconds> (settings.requestDeadline).count(), 1, 3600));

    // Termination signals are taken by one waiting thread, never by a handler that interrupts
    // a request: the mask is set before any other thread starts, so all of them inherit it.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGINT);
    // sigwait needs these signals blocked; otherwise their default action would end the process at
    // once.
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal (SIGPIPE, SIG_IGN);

    settings.entryDeadline = std::chrono::seconds (
        numberSetting (line, "entry-deadline", nullptr,
                       std::chrono::duration_cast<std::chrono::seconds> (settings.entryDeadline).count(), 1, 3600));

    // PostgreSQL's lock wait; statements get a second more, a silent connection three more.
    const auto databaseTimeout = std::chrono::seconds (numberSetting (line, "db-timeout", nullptr, 5, 1, 600));

    const auto path = databasePath (line);
    const auto store = highscore::stores::open (path, true, databaseTimeout);
    // The server works on the store by reference. Being declared after it, the server is destroyed
    // first.
    HighscoreServer server (*store, settings, writeLogLine);

    const auto boundPort = server.bind();
    // Saved at once, before another call can overwrite errno.
    const auto bindError = errno;

    if (boundPort < 0)
    {
        std::cerr << bindFailure (settings, bindError);
        return 1;
    }

    // Set by whichever side ends the server first. exchange() returns the old value, so either the
    // signal thread logs the signal or the main thread sends the wake-up, but not both.
    std::atomic<bool> stopping { false };
    // Releases the signal thread from its waiting loop when run() returns without the server
    // having been seen running.
    std::atomic<bool> runEnded { false };
    std::thread signalWaiter (
        [&]
        {
            int received = 0;
            sigwait (&stopSignals, &received);

            if (!stopping.exchange (true))
                writeLogLine (received == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM");

            // A signal that comes while the server is still starting must not be lost.
            while (!server.isRunning() && !runEnded)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            server.stop();
        });

    std::cout << "quirlo-highscore: bereit auf http://" << settings.host << ':' << boundPort
              << HighscoreServer::endpointPath << " (Datenbank " << highscore::stores::printableName (path) << ")"
              << std::endl;

    // Blocks while the server is up; the signal thread's stop() is what ends it in a normal
    // shutdown.
    const bool ran = server.run();
    runEnded = true;

    // When run() ended by itself, the signal thread still sits in sigwait and join() would hang.
    // The SIGTERM sent to that thread wakes it, and as stopping is already true it logs no signal.
    if (!stopping.exchange (true))
        pthread_kill (signalWaiter.native_handle(), SIGTERM);

    // The thread uses locals of this function by reference, so it must finish before they go out
    // of scope.
    signalWaiter.join();
    writeLogLine ("stopped");
    return ran ? 0 : 1;
}

// parseCommandLine has refused unknown names, so only "serve" reaches the last line. A command
// added to optionsOf but not here would start the server.
int runCommand (const CommandLine& line)
{
    if (line.command == "export-contest")
        return exportContest (line);

    if (line.command == "delete")
        return deleteEntry (line);

    if (line.command == "backup")
        return backup (line);

    if (line.command == "migrate")
        return migrate (line);

    return serve (line);
}
} // namespace

// Turns the outcome into an exit status: 0 for success, 1 for a command that failed, 2 for a
// command line that was not understood or a request for help.
int main (int argc, char** argv)
{
    try
    {
        return runCommand (parseCommandLine (argc, argv));
    }
    catch (const UsageError& e)
    {
        if (!e.reason.empty())
            std::cerr << "quirlo-highscore: " << e.reason << ".\n";

        std::cerr << usage;
        return 2;
    }
    catch (const highscore::StoreError& e)
    {
        std::cerr << "quirlo-highscore: Datenbankfehler: " << e.what() << '\n';
        return 1;
    }
}
