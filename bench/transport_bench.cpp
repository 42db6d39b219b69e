// Transport text of a machine table: decode against zlib's inflate alone of the same payload, and
// encode against zlib's deflate alone of the same binary table. Prints the two ratios at the end.
#include "messaging/table_format.h"
#include "messaging/transport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

using namespace panora;

namespace {

// Rows in the machine table that every benchmark uses.
constexpr int machineCount = 1000;

// Builds a blob of exactly size bytes: the fixed header, random bytes up to size - 2, then the two
// closing bytes; with size 3000, 2998 bytes are filled before the last two.
QByteArray jpegLike(std::mt19937& rng, int size)
{
    // A JPEG start, then high-entropy bytes as in compressed image data.
    QByteArray b = QByteArray::fromHex("ffd8ffe000104a46494600010101004800480000ffdb004300");
    std::uniform_int_distribution<int> byte(0, 255);
    while (b.size() < size - 2)
        b.append(static_cast<char>(byte(rng)));
    b.append("\xff\xd9", 2);
    return b;
}

// The running production records of one machine, as the nested OP_EXECUCAO text.
QString productionRecords(std::mt19937& rng, int machine)
{
    static const char* const names[] = {"João da Silva", "Maria Conceição", "José Araújo", "Ana Lúcia Gonçalves"};
    Dataset ds(QStringLiteral("OP_EXECUCAO"));
    for (const char* f : {"COD_EMPRESA", "COD_MAQUINA", "CODIGO", "COD_FUNCIONARIO"})
        ds.addField(f, FieldType::Int32);
    for (const char* f : {"COD_BARR", "TP_MAQUINA", "SUBTITULO", "TIPO_APONTAMENTO", "FUNCIONARIO", "ID_FUNCIONARIO"})
        ds.addField(f, FieldType::String);
    for (const char* f : {"SEQ_PROCESSO_PROD", "COD_OS", "COD_OS_AUX"})
        ds.addField(f, FieldType::Int32);
    ds.addField("COD_OS_COMPLETO", FieldType::String);
    ds.addField("DT_INICIO", FieldType::DateTime);
    ds.open();
    std::uniform_int_distribution<int> os(10000, 99999);
    // Two records per machine; the employee code cycles through 100..399 from the machine number
    // (machine 5 gives 135 and 136), and the name list is indexed modulo its four entries.
    for (int i = 0; i < 2; ++i) {
        const int o = os(rng);
        const int e = 100 + (machine * 7 + i) % 300;
        ds.appendRow({1, machine, machine * 10 + i, e, QStringLiteral("OP%1-%2").arg(o).arg(i),
                      QStringLiteral("CNC"), QStringLiteral("Eixo de transmissão %1").arg(o % 97),
                      QStringLiteral("PRODUCAO"), QString::fromUtf8(names[(machine + i) % 4]), QString::number(e), i + 1, o, 0,
                      QStringLiteral("%1/0").arg(o), Value::dateTime(46000.25 + i * 0.01)});
    }
    // The nested table travels as transport text inside the OP_EXECUCAO string field of the outer
    // table.
    return TZOQFDTransport::ConvertToString(ds);
}

Dataset machineTable()
{
    // Fixed seed: every call builds identical rows, so Encode's own table matches the one held by
    // payload().
    std::mt19937 rng(12345);
    static const char* const sensors[] = {"mstWorking", "mstStop", "mstError", "dsWorking"};
    static const char* const processes[] = {"wsWorking", "wsIdle", "wsSetup", "wsMaintenance"};
    static const char* const classes[] = {"smNormal", "smGargalo", "smPrevisaoOciosidade", "smGargaloGerador"};
    static const char* const kinds[] = {"Torno CNC", "Centro de Usinagem", "Prensa Hidráulica", "Injetora", "Solda Robotizada"};
    static const char* const services[] = {"Usinagem", "Estampagem", "Injeção", "Montagem", "Soldagem"};

    Dataset ds(QStringLiteral("panora.maquinas"));
    ds.addField("COD_MAQUINA", FieldType::Int32);
    ds.addField("NOME_MAQUINA", FieldType::String);
    ds.addField("STATUS_SENSOR", FieldType::String);
    ds.addField("STATUS_SENSOR_DATA", FieldType::DateTime);
    ds.addField("STATUS_PROCESSO", FieldType::String);
    ds.addField("STATUS_PROCESSO_DATA", FieldType::DateTime);
    ds.addField("STATUS_MAQUINA", FieldType::String);
    ds.addField("DENTRO_PRAZO", FieldType::Int32);
    ds.addField("TIPO_SERVICO_EXECUCAO", FieldType::Int32);
    ds.addField("TIPO_SERVICO_EXECUCAO_NOME", FieldType::String);
    ds.addField("QTDE_OPERACOES", FieldType::Int32);
    ds.addField("QTDE_OPERACOES_HORAS", FieldType::Double);
    ds.addField("SENSORIZADA", FieldType::Int32);
    ds.addField("OEE", FieldType::Double);
    ds.addField("APONT_SIMULT", FieldType::Int32);
    ds.addField("OP_EXECUCAO", FieldType::String);
    ds.addField("FOTO", FieldType::Blob);
    ds.open();

    std::uniform_int_distribution<int> pick(0, 3), kind(0, 4), ops(0, 40), percent(0, 100);
    std::uniform_real_distribution<double> minutes(0.0, 600.0), hours(0.0, 80.0), oee(0.0, 100.0);
    // Status times lie a whole number of minutes, up to 600, before this fixed day count.
    const double now = 46000.5;
    for (int m = 1; m <= machineCount; ++m) {
        const int k = kind(rng);
        // Every tenth machine carries nested production records, 100 of the 1000 rows.
        const bool simultaneous = m % 10 == 0;
        const bool photo = m % 20 == 7; // 5 % of the rows
        // Items of a braced list are evaluated left to right, so the random draws happen in column
        // order and the table stays reproducible; photos are 3000 + 1000 * pick bytes, that is
        // 3000, 4000, 5000 or 6000, and about one service name in ten is null.
        ds.appendRow({
            m,
            QStringLiteral("%1 %2").arg(QString::fromUtf8(kinds[k])).arg(m, 3, 10, QLatin1Char('0')),
            sensors[pick(rng)],
            Value::dateTime(now - std::round(minutes(rng)) / 1440.0),
            processes[pick(rng)],
            Value::dateTime(now - std::round(minutes(rng)) / 1440.0),
            classes[pick(rng)],
            percent(rng) < 80 ? 1 : 0,
            k + 1,
            percent(rng) < 10 ? Value() : Value(QString::fromUtf8(services[k])),
            ops(rng),
            std::round(hours(rng) * 100.0) / 100.0,
            percent(rng) < 90 ? 1 : 0,
            std::round(oee(rng) * 100.0) / 100.0,
            simultaneous ? 1 : 0,
            simultaneous ? Value(productionRecords(rng, m)) : Value(),
            photo ? Value(jpegLike(rng, 3000 + 100 * pick(rng) * 10)) : Value(),
        });
    }
    return ds;
}

// Members initialise in declaration order, so text, binary and compressed can read table, and
// compressed can read binary, only because they are declared after them.
struct Payload {
    Dataset table = machineTable();
    QString text = TZOQFDTransport::ConvertToString(table);
    QByteArray binary = encodeTable(table);
    QByteArray compressed = [this] {
        // compressBound gives deflate's worst-case output size; compress2 writes the real length
        // back into size, and the buffer is cut to it.
        uLongf size = compressBound(static_cast<uLong>(binary.size()));
        QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(binary.constData()),
                  static_cast<uLong>(binary.size()), Z_DEFAULT_COMPRESSION);
        out.resize(static_cast<qsizetype>(size));
        return out;
    }();
};

const Payload& payload()
{
    // Function-local static: built on the first call, inside a benchmark but before its timed
    // loop, then shared by the others.
    static const Payload p;
    return p;
}

void Decode(benchmark::State& state)
{
    const Payload& p = payload();
    for (auto _ : state) {
        // A fresh dataset per iteration, so every pass decodes into an empty table.
        Dataset ds;
        TZOQFDTransport::ConvertFromString(ds, p.text);
        // Using the record count keeps the decode from being optimised away.
        benchmark::DoNotOptimize(ds.recordCount());
    }
    state.counters["text_chars"] = double(p.text.size());
}

void InflateAlone(benchmark::State& state)
{
    const Payload& p = payload();
    for (auto _ : state) {
        // The output buffer is exactly the uncompressed table size, known from binary; its
        // allocation is timed in each pass, as in DeflateAlone.
        QByteArray out(p.binary.size(), Qt::Uninitialized);
        uLongf size = static_cast<uLongf>(out.size());
        uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(p.compressed.constData()),
                   static_cast<uLong>(p.compressed.size()));
        benchmark::DoNotOptimize(out.data());
    }
    // Sizes are reported as counters so the compression ratio of the binary table can be read
    // beside the timings.
    state.counters["compressed_bytes"] = double(p.compressed.size());
    state.counters["table_bytes"] = double(p.binary.size());
}

void Encode(benchmark::State& state)
{
    // Built outside the timed loop; the fixed seed in machineTable makes it equal to
    // payload().table.
    Dataset table = machineTable();
    for (auto _ : state) {
        QString text = TZOQFDTransport::ConvertToString(table);
        benchmark::DoNotOptimize(text.data());
    }
}

void DeflateAlone(benchmark::State& state)
{
    const Payload& p = payload();
    for (auto _ : state) {
        // The same compression as Payload's compressed, but the result is discarded and only the
        // time counts.
        uLongf size = compressBound(static_cast<uLong>(p.binary.size()));
        QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(p.binary.constData()),
                  static_cast<uLong>(p.binary.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
}

// Microseconds are also the unit of the CPU times the reporter collects and printRatio prints.
BENCHMARK(Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(InflateAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(Encode)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeflateAlone)->Unit(benchmark::kMicrosecond);

// Collects the CPU time of every repetition and shows only the aggregates; at the end prints each
// ratio to its reference from the medians, with the spread of the ratios of the repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Per-repetition CPU times, per iteration in the benchmark's unit, are kept by function name;
    // with repetitions only aggregate rows reach the console, while a single run is shown as is.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1)
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }
    // Function name to the CPU time of each repetition, in run order; an entry exists only once a
    // time is pushed, so none is empty.
    std::map<std::string, std::vector<double>> times;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Takes the upper middle element for an even count; with nine repetitions, index 4.
    return v[v.size() / 2];
}

void printRatio(const SummaryReporter& r, const char* a, const char* b)
{
    const auto x = r.times.find(a), y = r.times.find(b);
    // A benchmark left out of the run, for example by a filter, silently skips its ratio.
    if (x == r.times.end() || y == r.times.end())
        return;
    const double ma = median(x->second), mb = median(y->second);
    // Repetition i of one against repetition i of the other (interleaved in the same run).
    std::vector<double> ratios;
    // Pairs only as many repetitions as the shorter list has.
    for (size_t i = 0; i < std::min(x->second.size(), y->second.size()); ++i)
        ratios.push_back(x->second[i] / y->second[i]);
    std::sort(ratios.begin(), ratios.end());
    // The headline ratio divides the medians, and the first and last sorted per-repetition ratios
    // give its spread. Example: medians of 420 and 600 us give 0.70.
    std::printf("%s %.1f us / %s %.1f us = %.2f (CPU time, medians of %zu; repetitions %.2f-%.2f; target <= 1.0)\n",
                a, ma, b, mb, ma / mb, ratios.size(), ratios.front(), ratios.back());
}

} // namespace

int main(int argc, char** argv)
{
    // Unless told otherwise: repetitions of all four interleaved, so that each ratio compares
    // figures taken under the same load of a shared machine.
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false;
    for (int i = 1; i < argc; ++i)
        repetitions = repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    // Static writable arrays, because argv holds non-const char* and they must outlive Initialize.
    static char defaultRepetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitions) {
        args.push_back(defaultRepetitions);
        args.push_back(interleave);
    }
    // argc counts the real arguments only; the trailing null keeps argv terminated the way main's
    // argv is.
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    // Initialize strips the flags it knows, so anything left over is an unknown argument.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Printed after Shutdown, once every repetition has reached the reporter.
    printRatio(reporter, "Decode", "InflateAlone");
    printRatio(reporter, "Encode", "DeflateAlone");
    return 0;
}
