// quirlo-highscore: the highscore server of Quirlo Professional and the maker's commands for its database.

#include "HighscoreMigration.h"
#include "HighscoreServer.h"
#include "HighscoreStoreFactory.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* usage =
    "Aufruf:\n"
    "  quirlo-highscore [serve] [--db DATEI] [--host ADRESSE] [--port N] [--threads N] [--list-limit N]\n"
    "  quirlo-highscore export-contest --tier N [--db DATEI]   Gewinnspiel-Teilnehmer einer Stufe als CSV\n"
    "  quirlo-highscore delete --id N [--db DATEI]             einen Eintrag löschen\n"
    "  quirlo-highscore migrate --from DATEI --to postgresql://...   eine SQLite-Datenbank übernehmen\n"
    "\n"
    "DATEI ist eine SQLite-Datenbank oder eine PostgreSQL-Adresse (postgresql://...); das Passwort\n"
    "gehört nicht in die Adresse, sondern nach PGPASSWORD oder ~/.pgpass.\n"
    "Umgebung: QUIRLO_HIGHSCORE_DB, QUIRLO_HIGHSCORE_HOST, QUIRLO_HIGHSCORE_PORT.\n"
    "Ohne --db: $XDG_DATA_HOME/Quirlo/highscores.db (sonst ~/.local/share/Quirlo/highscores.db).\n";

struct CommandLine
{
    std::string command = "serve";
    std::map<std::string, std::string> options;
};

std::optional<CommandLine> parseCommandLine (int argc, char** argv)
{
    CommandLine line;
    int i = 1;

    if (i < argc && argv[i][0] != '-')
        line.command = argv[i++];

    for (; i < argc; i += 2)
    {
        const std::string name = argv[i];

        if (name.rfind ("--", 0) != 0 || i + 1 >= argc)
            return std::nullopt;

        line.options[name.substr (2)] = argv[i + 1];
    }

    return line;
}

std::optional<std::string> setting (const CommandLine& line, const std::string& option, const char* environment)
{
    if (const auto found = line.options.find (option); found != line.options.end())
        return found->second;

    if (const char* value = environment != nullptr ? std::getenv (environment) : nullptr;
        value != nullptr && *value != 0)
        return std::string (value);

    return std::nullopt;
}

std::optional<std::int64_t> number (const std::optional<std::string>& text)
{
    std::int64_t value = 0;

    if (!text || text->empty())
        return std::nullopt;

    const auto* end = text->data() + text->size();
    const auto [ptr, error] = std::from_chars (text->data(), end, value);
    return error == std::errc() && ptr == end ? std::optional<std::int64_t> (value) : std::nullopt;
}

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

std::string databasePath (const CommandLine& line)
{
    const auto path = setting (line, "db", "QUIRLO_HIGHSCORE_DB").value_or (defaultDatabasePath());

    if (highscore::stores::isPostgresUrl (path))
        return path;

    const auto folder = std::filesystem::path (path).parent_path();
    std::error_code ignored;

    if (!folder.empty())
        std::filesystem::create_directories (folder, ignored);

    return path;
}

void writeLogLine (std::string_view line)
{
    // One write per line keeps lines whole when several threads log at once.
    std::string whole (line);
    whole += '\n';
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, whole.data(), whole.size());
}

// Quoted as CSV requires; a leading formula character is defused, since the file is meant for a
// spreadsheet and the names are other people's input.
std::string csvField (std::string_view value)
{
    std::string field = "\"";

    if (!value.empty() && std::string_view ("=+-@\t\r").find (value.front()) != std::string_view::npos)
        field += '\'';

    for (const auto c : value)
        field += c == '"' ? std::string ("\"\"") : std::string (1, c);

    return field + '"';
}

int exportContest (const CommandLine& line)
{
    const auto tier = number (setting (line, "tier", nullptr));

    if (!tier || !highscore::tierFromNumber (*tier))
    {
        std::cerr << "export-contest: --tier muss ein positives Vielfaches von 200 sein.\n";
        return 2;
    }

    const auto store = highscore::stores::open (databasePath (line), false);
    std::cout << "id,platz,vorname,nachname,adresse,wuerfe,credits,eingetragen\r\n";

    for (const auto& e : store->contestEntrants (*tier))
        std::cout << e.entry.id << ',' << e.entry.rank << ',' << csvField (e.entry.firstname) << ','
                  << csvField (e.entry.lastname) << ',' << csvField (e.address) << ',' << e.entry.throws << ','
                  << e.credits << ',' << csvField (e.createdAt) << "\r\n";

    return 0;
}

int deleteEntry (const CommandLine& line)
{
    const auto id = number (setting (line, "id", nullptr));

    if (!id || *id <= 0)
    {
        std::cerr << "delete: --id muss eine positive Zahl sein.\n";
        return 2;
    }

    const auto store = highscore::stores::open (databasePath (line), false);

    if (!store->remove (*id))
    {
        std::cerr << "Kein Eintrag mit der Nummer " << *id << ".\n";
        return 1;
    }

    std::cout << "Eintrag " << *id << " gelöscht.\n";
    return 0;
}

int migrate (const CommandLine& line)
{
    const auto from = setting (line, "from", nullptr);
    const auto to = setting (line, "to", nullptr);

    if (!from || !to || !highscore::stores::isPostgresUrl (*to))
    {
        std::cerr << "migrate: --from DATEI (SQLite) und --to postgresql://... angeben.\n";
        return 2;
    }

    const auto copied = highscore::migrateToPostgres (*from, *to,
                                                      [] (std::int64_t done, std::int64_t total) {
                                                          std::cerr << "migrate: " << done << " von " << total
                                                                    << " Einträgen übertragen\n";
                                                      });

    std::cout << copied << " Einträge nach " << highscore::stores::printableName (*to) << " übernommen.\n";
    return 0;
}

int serve (const CommandLine& line)
{
    HighscoreServer::Settings settings;
    settings.host = setting (line, "host", "QUIRLO_HIGHSCORE_HOST").value_or (settings.host);
    const auto port = number (setting (line, "port", "QUIRLO_HIGHSCORE_PORT")).value_or (settings.port);
    const auto threads = number (setting (line, "threads", nullptr)).value_or (settings.threads);
    settings.listLimit = number (setting (line, "list-limit", nullptr)).value_or (settings.listLimit);

    if (port < 0 || port > 65535 || threads < 1 || threads > 1024 || settings.listLimit < 1)
    {
        std::cerr << usage;
        return 2;
    }

    settings.port = static_cast<int> (port);
    settings.threads = static_cast<int> (threads);

    // Termination signals are taken by one waiting thread, never by a handler that interrupts
    // a request: the mask is set before any other thread starts, so all of them inherit it.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGINT);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
    std::signal (SIGPIPE, SIG_IGN);

    const auto path = databasePath (line);
    const auto store = highscore::stores::open (path, true);
    HighscoreServer server (*store, settings, writeLogLine);

    const auto boundPort = server.bind();

    if (boundPort < 0)
    {
        std::cerr << "quirlo-highscore: " << settings.host << ':' << settings.port << " ist nicht verfügbar.\n";
        return 1;
    }

    std::atomic<bool> stopping { false };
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

    const bool ran = server.run();
    runEnded = true;

    if (!stopping.exchange (true))
        pthread_kill (signalWaiter.native_handle(), SIGTERM);

    signalWaiter.join();
    writeLogLine ("stopped");
    return ran ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto line = parseCommandLine (argc, argv);

    if (!line || line->options.contains ("help"))
    {
        std::cerr << usage;
        return 2;
    }

    try
    {
        if (line->command == "serve")
            return serve (*line);

        if (line->command == "export-contest")
            return exportContest (*line);

        if (line->command == "delete")
            return deleteEntry (*line);

        if (line->command == "migrate")
            return migrate (*line);
    }
    catch (const highscore::StoreError& e)
    {
        std::cerr << "quirlo-highscore: Datenbankfehler: " << e.what() << '\n';
        return 1;
    }

    std::cerr << usage;
    return 2;
}
