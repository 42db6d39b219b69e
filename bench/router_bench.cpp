// The router's core with 1000 simulated clients, no network: registrations, searches by instance
// name and by client ID, and the list search, each as items per second. Payloads are made before
// the timed loop, so the figures are what the router itself serves (decode, table work, answers).
#include "messaging/prot_msg.h"
#include "services/router/router_core.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace panora;

namespace {

constexpr int kClients = 1000;

struct Client {
    QString topic;
    QByteArray add;
    QString id;
    QString name;
};

QByteArray envelope(const QString& from, const QString& acao, const QString& mensagem)
{
    TProtMsg m;
    InicializarProtMsg(m);
    m.IDOrigem = from;
    m.IDDestino = QStringLiteral("ROUTER");
    m.Controle = QStringLiteral("SFIM:0");
    m.Tipo = QStringLiteral("sys.router");
    m.Acao = acao;
    m.Mensagem = mensagem;
    return ProtMsgToStr(m).toUtf8();
}

// kClients clients spread over `domains` domains; a tenth of each domain shares one instance name.
std::vector<Client> makeClients(int domains)
{
    std::vector<Client> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        TProClienteDescricao d;
        InicializarDescricao(d);
        d.Grupo = QStringLiteral("ZOQ");
        d.SubGrupo = i % 10 == 0 ? QStringLiteral("SERVIDOR") : QStringLiteral("PANORA");
        d.Nome = QStringLiteral("ZOQPanora");
        d.NomeInstancia = i % 10 == 0 ? QStringLiteral("empresa_serverqav") : QStringLiteral("terminal_%1").arg(i);
        d.ID = QStringLiteral("C%1").arg(i, 14, 10, QLatin1Char('0'));
        d.Versao = QStringLiteral("0.5.5.8");
        d.Descricao = QStringLiteral("Terminal de chão de fábrica");
        d.Dominio = QStringLiteral("EMPRESA%1").arg(i % domains);
        d.Disponibilidade = 1;
        d.DtUltimaMsg = 45000.5;
        clients.push_back({QStringLiteral("/MSG/%1/ROUTER").arg(d.ID), envelope(d.ID, QStringLiteral("add"), DescricaoToStr(d)),
                           d.ID, d.NomeInstancia});
    }
    return clients;
}

RouterSettings quiet()
{
    RouterSettings s;
    s.probeInterval = std::chrono::milliseconds(0);
    return s;
}

// One iteration: an empty table filled by all 1000 registrations (announcements included).
void BM_Registrations(benchmark::State& state)
{
    const auto clients = makeClients(int(state.range(0)));
    RouterCore core(quiet());
    std::size_t published = 0;
    for (auto _ : state) {
        core.start();
        for (const Client& c : clients)
            published += core.handlePublication(c.topic, c.add).size();
    }
    state.SetItemsProcessed(state.iterations() * kClients);
    state.counters["publications_per_registration"] = double(published) / double(state.iterations() * kClients);
}
BENCHMARK(BM_Registrations)->Arg(1)->Arg(10)->Arg(100)->ArgName("domains")->Unit(benchmark::kMillisecond);

// One search per iteration, from a registered client, over a table of 1000 routes.
void searchBench(benchmark::State& state, bool byId)
{
    const auto clients = makeClients(int(state.range(0)));
    RouterCore core(quiet());
    for (const Client& c : clients)
        core.handlePublication(c.topic, c.add);

    std::vector<std::pair<QString, QByteArray>> searches;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, kClients - 1);
    for (int i = 0; i < 1024; ++i) {
        const Client& asker = clients[size_t(pick(rng))];
        const Client& target = clients[size_t(pick(rng))];
        TProClienteDescricao q;
        InicializarDescricao(q);
        q.NomeInstancia = byId ? target.id : QStringLiteral("empresa_serverqav");
        searches.emplace_back(asker.topic, envelope(asker.id, QStringLiteral("pesq"), DescricaoToStr(q)));
    }
    std::size_t answers = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& s = searches[i++ & 1023];
        answers += core.handlePublication(s.first, s.second).size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["answers_per_search"] = double(answers) / double(state.iterations());
}
void BM_SearchByName(benchmark::State& state) { searchBench(state, false); }
void BM_SearchById(benchmark::State& state) { searchBench(state, true); }
BENCHMARK(BM_SearchByName)->Arg(1)->Arg(10)->ArgName("domains");
BENCHMARK(BM_SearchById)->Arg(1)->Arg(10)->ArgName("domains");

// "pesq.lista" with empty group and sub-group: every route of the asker's domain as a dataset.
void BM_ListDomain(benchmark::State& state)
{
    const auto clients = makeClients(int(state.range(0)));
    RouterCore core(quiet());
    for (const Client& c : clients)
        core.handlePublication(c.topic, c.add);
    TProClienteDescricao q;
    InicializarDescricao(q);
    const QByteArray search = envelope(clients[1].id, QStringLiteral("pesq.lista"), DescricaoToStr(q));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto out = core.handlePublication(clients[1].topic, search);
        bytes = out.at(0).payload.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["routes"] = double(kClients / state.range(0));
    state.counters["answer_bytes"] = double(bytes);
}
BENCHMARK(BM_ListDomain)->Arg(1)->Arg(10)->ArgName("domains")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
