/*
 * Turns the simulated plant into the tables and messages of the programming screens: machine list,
 * task timeline, production records, sensor and employee photo tables, each built as a Dataset and
 * serialised with TZOQFDTransport. ProgrammingFeed answers two request kinds on the PlantServer,
 * advancing the model to the wall clock first, and remembers each requesting instance as a
 * subscriber for a limited time. tick() advances the model and pushes to the current subscribers
 * only what changed since the previous tick, plus a configuration once per instance and a
 * generated fact at a fixed interval. Portraits and fact pictures are drawn with QPainter and sent
 * as PNG bytes.
 */
#include "services/plant-sim/plant_programming.h"

#include "messaging/clock.h"
#include "messaging/transport.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace panora::plantsim {

namespace {

// Dates, times and decimals in requests and pushes use the Brazilian Portuguese conventions.
const QLocale kPtBr(QLocale::Portuguese, QLocale::Brazil);
// One minute as a fraction of a day count, the unit of every time value here.
constexpr double kMinute = 1.0 / 1440.0;
// Half a second: ticks a whole minute apart count as a minute despite rounding of day counts.
constexpr double kTolerance = 0.5 / 86400.0;

// Wraps a day count as a date-time field value for the tables.
Value quando(double dayCount)
{
    return Value::dateTime(dayCount);
}

// One decimal with a decimal comma and no thousands separator, e.g. 1234.56 becomes "1234,6".
QString oeeText(double oee)
{
    QLocale l = kPtBr;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(oee, 'f', 1);
}

int tenths(double v)
{
    return int(std::lround(v * 10));
}

// One open production record: who works on which task.
struct Record {
    // Record code is the machine code times ten plus the operator slot from 1, e.g. machine 12
    // with its second operator gives 122.
    int code = 0;
    const SimTask* task = nullptr;
    const SimEmployee* employee = nullptr;
    double start = 0;
};

// Builds the open records from the machine's operators: none when the machine is idle or has no
// task, one per operator on a simultaneous machine, otherwise at most one for the first operator.
std::vector<Record> recordsOf(const PlantModel& model, const SimMachine& m)
{
    std::vector<Record> out;
    if (m.atividade == Activity::Idle || m.queue.empty())
        return out;
    const std::size_t count =
        m.simultanea ? m.operadores.size() : std::min<std::size_t>(1, m.operadores.size());
    for (std::size_t k = 0; k < count; ++k) {
        Record r;
        r.code = m.code * 10 + int(k) + 1;
        // Operator k works on queue task k, but operators beyond the queue length share its last
        // task; e.g. three operators and two tasks put the third on the second task.
        r.task = &m.queue[std::min(k, m.queue.size() - 1)];
        r.employee = model.employee(m.operadores[k]);
        // A task not yet started has no real start, so the record dates from the moment the
        // process status last changed.
        r.start = r.task->inicioReal > 0 ? r.task->inicioReal : m.processoDesde;
        out.push_back(r);
    }
    return out;
}

// One "code:order:employee;" entry per record; tick compares these strings to detect a change of
// who works on what without comparing records field by field.
QString recordsKey(const std::vector<Record>& records)
{
    QString key;
    for (const Record& r : records)
        key += QStringLiteral("%1:%2:%3;")
                   .arg(r.code)
                   .arg(r.task->codOs)
                   .arg(r.employee ? r.employee->code : 0);
    return key;
}

// Encodes the image as PNG in memory; the byte array is the buffer's storage, so it holds the file
// once save returns.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using Columns = std::initializer_list<std::pair<const char*, FieldType>>;

// An open, empty table with these columns.
Dataset openTable(const char* name, Columns columns)
{
    // Fields are added in the order given, so every appendRow on the result must list its values
    // in that same order.
    Dataset t(QString::fromLatin1(name));
    for (const auto& [column, type] : columns)
        t.addField(QLatin1String(column), type);
    t.open();
    return t;
}

// Parses the window texts of a machine-list request (pt_BR); nothing when they are not dates.
std::optional<double> parseWhen(const QString& text)
{
    // The full date-time form is tried first, then the date alone, which gives midnight of that
    // day.
    for (const char* format : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy"}) {
        const QDateTime dt = kPtBr.toDateTime(text.trimmed(), QString::fromLatin1(format));
        if (dt.isValid())
            return toDayCount(dt);
    }
    return std::nullopt;
}

} // namespace

// --- Tables ----------------------------------------------------------------------------------

Dataset recordTable(const PlantModel& model, const SimMachine& m)
{
    // Zero rows for an idle machine; otherwise one row per record from recordsOf, the task's data
    // joined with its operator's name and identification, empty when the employee code is unknown.
    Dataset t = openTable("APONTAMENTOS", {{"COD_EMPRESA", FieldType::Int32},
                                           {"COD_MAQUINA", FieldType::Int32},
                                           {"CODIGO", FieldType::Int32},
                                           {"COD_FUNCIONARIO", FieldType::Int32},
                                           {"COD_BARR", FieldType::String},
                                           {"TP_MAQUINA", FieldType::String},
                                           {"SUBTITULO", FieldType::String},
                                           {"TIPO_APONTAMENTO", FieldType::String},
                                           {"FUNCIONARIO", FieldType::String},
                                           {"ID_FUNCIONARIO", FieldType::String},
                                           {"SEQ_PROCESSO_PROD", FieldType::Int32},
                                           {"COD_OS", FieldType::Int32},
                                           {"COD_OS_AUX", FieldType::Int32},
                                           {"COD_OS_COMPLETO", FieldType::String},
                                           {"DT_INICIO", FieldType::DateTime},
                                           {"QTDE", FieldType::Int32}});

    for (const Record& r : recordsOf(model, m)) {
        // The process-sequence column is the auxiliary order number times ten, and the quantity is
        // the task's planned production minutes rounded to a whole number.
        t.appendRow({qint32(1), qint32(m.code), qint32(r.code),
                     qint32(r.employee ? r.employee->code : 0), r.task->codOperacao, m.tipoServicoNome,
                     r.task->subtitulo, TStatusProcessoHelper::ToString(m.process),
                     r.employee ? r.employee->nome : QString(),
                     r.employee ? r.employee->identificacao : QString(), qint32(r.task->codOsAux * 10),
                     qint32(r.task->codOs), qint32(r.task->codOsAux), r.task->codOsCompleto, quando(r.start),
                     qint32(std::lround(r.task->producaoMin))});
    }
    // The dataset is left on its first row before being serialised or returned.
    t.first();
    return t;
}

Dataset executionTable(const PlantModel& model, const SimMachine& m)
{
    // The same records as recordTable under the column names of the execution message that tick
    // pushes when only the records change.
    Dataset t = openTable("EXECUCAO", {{"COD_EMPRESA", FieldType::Int32},
                                       {"MAQUINA_TRAVADA_CODIGO", FieldType::Int32},
                                       {"COD_APONTAMENTO", FieldType::Int32},
                                       {"OPERACAO_CODIGO", FieldType::Int32},
                                       {"COD_OS", FieldType::Int32},
                                       {"COD_OS_AUX", FieldType::Int32},
                                       {"COD_FUNCIONARIO", FieldType::Int32},
                                       {"CODIGO", FieldType::String},
                                       {"TIPOSERVICO", FieldType::String},
                                       {"COD_OS_COMPLETO", FieldType::String},
                                       {"SUBTITULO", FieldType::String},
                                       {"TIPO_APONTAMENTO", FieldType::String},
                                       {"FUNCIONARIO", FieldType::String},
                                       {"ID_FUNCIONARIO", FieldType::String},
                                       {"TAPONTAMENTO_INI_DATA", FieldType::DateTime}});

    // Values follow the column order above: the auxiliary order number times ten fills
    // OPERACAO_CODIGO and the operation code fills the text column CODIGO.
    for (const Record& r : recordsOf(model, m)) {
        t.appendRow({qint32(1), qint32(m.code), qint32(r.code), qint32(r.task->codOsAux * 10),
                     qint32(r.task->codOs), qint32(r.task->codOsAux),
                     qint32(r.employee ? r.employee->code : 0), r.task->codOperacao, m.tipoServicoNome,
                     r.task->codOsCompleto, r.task->subtitulo, TStatusProcessoHelper::ToString(m.process),
                     r.employee ? r.employee->nome : QString(),
                     r.employee ? r.employee->identificacao : QString(), quando(r.start)});
    }
    t.first();
    return t;
}

Dataset sensorTable(const SimMachine& m)
{
    Dataset t = openTable("SENSOR", {{"ULTIMO_REG_TEMPERATURA", FieldType::Double},
                                     {"ULTIMO_REG_UMIDADE", FieldType::Int32},
                                     {"INFORMAR_MP", FieldType::Int32},
                                     {"DT_ULTIMA_COMUNICACAO", FieldType::DateTime},
                                     {"ULTIMO_REG_OPERACAO", FieldType::String}});
    // Temperature and humidity depend only on the machine code so they stay fixed per machine;
    // e.g. code 9 gives 26.5 and 49. The communication time is when the sensor status last
    // changed.
    t.appendRow({24.5 + (m.code % 7), qint32(40 + m.code % 20), qint32(0), quando(m.sensorDesde),
                 TStatusSensorHelper::ToString(m.sensor)});
    t.first();
    return t;
}

Dataset machineTable(const PlantModel& model)
{
    // One row per machine, in the model's order.
    Dataset t = openTable("MAQUINAS", {{"COD_MAQUINA", FieldType::Int32},
                                       {"NOME_MAQUINA", FieldType::String},
                                       {"STATUS_SENSOR", FieldType::String},
                                       {"STATUS_SENSOR_DATA", FieldType::DateTime},
                                       {"STATUS_PROCESSO", FieldType::String},
                                       {"STATUS_PROCESSO_DATA", FieldType::DateTime},
                                       {"STATUS_MAQUINA", FieldType::String},
                                       {"DENTRO_PRAZO", FieldType::Int32},
                                       {"TIPO_SERVICO_EXECUCAO", FieldType::Int32},
                                       {"TIPO_SERVICO_EXECUCAO_NOME", FieldType::String},
                                       {"QTDE_OPERACOES", FieldType::Int32},
                                       {"QTDE_OPERACOES_HORAS", FieldType::Double},
                                       {"SENSORIZADA", FieldType::Int32},
                                       {"OEE", FieldType::Double},
                                       {"APONT_SIMULT", FieldType::Int32},
                                       {"OP_EXECUCAO", FieldType::String}});

    for (const SimMachine& m : model.machines()) {
        Value nested;
        // Only simultaneous machines carry their open records, serialised as a nested table in
        // OP_EXECUCAO; other machines leave that field empty.
        if (m.simultanea) {
            Dataset records = recordTable(model, m);
            nested = Value(TZOQFDTransport::ConvertToString(records));
        }
        // Status, schedule and OEE come from the model's derived views at its current time; OEE is
        // rounded to one decimal and the booleans are sent as 1 or 0.
        t.appendRow({qint32(m.code), m.nome, TStatusSensorHelper::ToString(m.sensor), quando(m.sensorDesde),
                     TStatusProcessoHelper::ToString(m.process), quando(m.processoDesde),
                     TStatusMaquinaHelper::ToString(model.bottleneckClass(m)),
                     qint32(model.withinSchedule(m) ? 1 : 0), qint32(m.tipoServico), m.tipoServicoNome,
                     qint32(m.queue.size()), m.hourQueue(), qint32(m.sensorizada ? 1 : 0),
                     std::round(model.oeeToday(m) * 10) / 10, qint32(m.simultanea ? 1 : 0), nested});
    }
    t.first();
    return t;
}

Dataset taskTable(const PlantModel& model, const SimMachine& m, double from, double to)
{
    // Rows for one machine in the window from..to: finished tasks typed EXE, the running one ATU,
    // queued ones FUT.
    Dataset t = openTable("TAREFAS", {{"COD_MAQUINA", FieldType::Int32},
                                      {"COD_OS", FieldType::Int32},
                                      {"COD_OS_AUX", FieldType::Int32},
                                      {"TAREFA_RITIMO", FieldType::Int32},
                                      {"COD_OPERACAO", FieldType::String},
                                      {"COD_OS_COMPLETO", FieldType::String},
                                      {"SUBTITULO", FieldType::String},
                                      {"TIPO", FieldType::String},
                                      {"FUNCIONARIO", FieldType::String},
                                      {"DT_INICIO_PREVISTO", FieldType::DateTime},
                                      {"DT_TERMINO_PREVISTO", FieldType::DateTime},
                                      {"FUNCIONARIO_FOTO", FieldType::Blob},
                                      {"DESENHO", FieldType::String},
                                      {"LINHA_03", FieldType::String},
                                      {"HINT", FieldType::String}});

    const auto hint = [](const SimTask& task) {
        return QStringLiteral("\rPrevisto: %1 a %2")
            .arg(fromDayCount(task.inicioPrevisto).toString(QStringLiteral("dd/MM HH:mm")),
                 fromDayCount(task.terminoPrevisto).toString(QStringLiteral("dd/MM HH:mm")));
    };
    // Tasks lying wholly before from or after to are dropped. Only the running task shows its
    // operator's name and portrait; other rows leave them empty.
    const auto add = [&](const SimTask& task, ETarefaRitimo pace, const char* tipo, double start,
                         double fim) {
        if (fim < from || start > to)
            return;
        const bool atual = QLatin1String(tipo) == QLatin1String("ATU");
        const SimEmployee* e = atual ? model.employee(task.codFuncionario) : nullptr;
        t.appendRow({qint32(m.code), qint32(task.codOs), qint32(task.codOsAux), qint32(int(pace)),
                     task.codOperacao, task.codOsCompleto, task.subtitulo, tipo, e ? e->nome : QString(),
                     quando(start), quando(fim), e ? Value(portraitPng(e->code)) : Value(), task.drawing,
                     QString(), hint(task)});
    };
    // Finished tasks keep their real start and end.
    for (const SimTask& task : m.concluidas)
        add(task, model.finishedPace(task), "EXE", task.inicioReal, task.fimReal);
    const std::vector<ETarefaRitimo> pace = model.queuePace(m);
    // The cursor walks the queue front to back, each task's projected end becoming the earliest
    // start of the next.
    double cursor = model.now();
    for (std::size_t i = 0; i < m.queue.size(); ++i) {
        const SimTask& task = m.queue[i];
        // Remaining work is setup left plus production left divided by the speed factor, e.g. 10
        // minutes of setup and 60 of production at 1.2 give 60 minutes.
        const double work = task.setupRestante + std::max(0.0, task.producaoRestante) / task.desempenho;
        const bool running = task.inicioReal > 0;
        // A running task keeps its real start and its end is projected from now; a waiting one
        // starts at the later of the cursor and its planned start, passed through
        // addWorkingMinutes with zero minutes.
        const double start =
            running ? task.inicioReal : model.addWorkingMinutes(std::max(cursor, task.inicioPrevisto), 0);
        cursor = model.addWorkingMinutes(running ? model.now() : start, work);
        // The end is at least one minute past the start, so a task with no work left still covers
        // a minute.
        add(task, pace[i], running ? "ATU" : "FUT", start, std::max(cursor, start + kMinute));
    }
    t.first();
    return t;
}

Dataset employeePhotoTable(const PlantModel&, const SimEmployee& e)
{
    // One row with the employee's code, identification, name and portrait; the model argument is
    // not read.
    Dataset t = openTable("FUNCIONARIO", {{"CODIGO", FieldType::Int32},
                                          {"INDENTIFICACAO", FieldType::String},
                                          {"NOME", FieldType::String},
                                          {"FOTO", FieldType::Blob}});
    t.appendRow({qint32(e.code), e.identificacao, e.nome, portraitPng(e.code)});
    t.first();
    return t;
}

Dataset configurationTable()
{
    Dataset t = openTable("CONFIGURACAO", {{"QTDE_HORAS", FieldType::Int32},
                                           {"QTDE_HORAS_HISTORICO", FieldType::Int32},
                                           {"EXIBIR_FOTO_FUNCIONARIO", FieldType::Int32}});
    // One fixed row sent to every instance once, in the order of the columns above.
    t.appendRow({qint32(10), qint32(3), qint32(1)});
    t.first();
    return t;
}

QByteArray portraitPng(int code)
{
    // Portraits are cached per employee code for the life of the process, so each is drawn and
    // encoded only once.
    static QHash<int, QByteArray> cache;
    if (const auto it = cache.constFind(code); it != cache.constEnd())
        return *it;
    // The random stream depends only on the employee code, so one employee always gets the same
    // colours.
    SimRandom rng(SimRandom::mix(0xF07A, std::uint64_t(code)));
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    // Background, then shoulders, face and hair are painted in that order, each later shape
    // covering the earlier ones.
    image.fill(QColor::fromHsv(rng.range(0, 359), 90, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv(rng.range(0, 359), 160, 120));
    p.drawEllipse(QRectF(10, 62, 76, 60)); // shoulders
    const QColor skin = QColor::fromHsv(rng.range(15, 35), rng.range(60, 170), rng.range(110, 235));
    p.setBrush(skin);
    p.drawEllipse(QRectF(30, 20, 36, 44)); // face
    p.setBrush(QColor::fromHsv(rng.range(0, 40), 120, rng.range(20, 90)));
    QPainterPath hair;
    hair.moveTo(28, 40);
    hair.cubicTo(26, 8, 70, 8, 68, 40);
    hair.cubicTo(60, 26, 40, 26, 28, 40);
    p.drawPath(hair);
    p.end();
    const QByteArray bytes = png(image);
    cache.insert(code, bytes);
    return bytes;
}

QByteArray factPicturePng(int gravity)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colors[] = {QColor(0x2E, 0x7D, 0x32), QColor(0xF9, 0xA8, 0x25), QColor(0xC6, 0x28, 0x28)};
    // Gravity picks one of the three colours; values outside 1..3 are clamped to the nearest end.
    p.setBrush(colors[std::clamp(gravity, 1, 3) - 1]);
    p.setPen(QPen(Qt::white, 3));
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // A white bar above a white dot, drawn over the circle.
    p.drawRoundedRect(QRectF(28, 14, 8, 24), 3, 3);
    p.drawEllipse(QRectF(28, 42, 8, 8));
    p.end();
    return png(image);
}

// --- Requests and pushes -------------------------------------------------------------------------

ProgrammingFeed::ProgrammingFeed(PlantServer& server, PlantModel& model) : m_server(server), m_model(model)
{
    // Machine-list requests and employee-photo queries are the two request kinds answered here.
    m_server.addHandler(QStringLiteral("indicadores"), QStringLiteral("panora.maquinas"),
                        [this](const TProtMsg& m) { return machines(m); });
    m_server.addHandler(QStringLiteral("sup.remoto"), QStringLiteral("sqlquery"),
                        [this](const TProtMsg& m) { return photo(m); });
}

// Answers a machine-list request with the machine table, then one task message per machine that
// has rows in the window, then an end marker, all as replies to the request.
std::vector<TProtMsg> ProgrammingFeed::machines(const TProtMsg& request)
{
    // The model is advanced to the wall clock first so the answer reflects the current minute.
    const double now = nowAsDayCount();
    m_model.advanceTo(now);
    const std::optional<double> start = parseWhen(request.Parametro1);
    const std::optional<double> length = parseWhen(request.Parametro2);
    // Without a parsable start the window begins three hours ago; without a parsable second
    // parameter it lasts ten hours. The second parameter is parsed as a date like the first, and
    // its day count, floored at zero, is added as the length.
    const double from = start.value_or(now - 3.0 / 24);
    const double to = from + (length ? std::max(0.0, *length) : 10.0 / 24);

    std::vector<TProtMsg> out;
    Dataset table = machineTable(m_model);
    TProtMsg list = m_server.answer(request, QStringLiteral("panora.maquinas.result"));
    list.Mensagem = TZOQFDTransport::ConvertToString(table);
    out.push_back(std::move(list));
    int tasks = 0;
    for (const SimMachine& m : m_model.machines()) {
        Dataset t = taskTable(m_model, m, from, to);
        // Machines with no task in the window send no message of their own.
        if (t.recordCount() == 0)
            continue;
        tasks += t.recordCount();
        TProtMsg msg = m_server.answer(request, QStringLiteral("panora.maquinas.tarefa.result"));
        msg.Mensagem = TZOQFDTransport::ConvertToString(t);
        out.push_back(std::move(msg));
    }
    out.push_back(m_server.answer(request, QStringLiteral("panora.maquinas.fim")));
    // Remembering the requester with the request time makes it a subscriber for tick and
    // flipSensor; a sender without an ID is answered but never subscribed.
    if (!request.IDOrigem.isEmpty())
        m_subscribed.insert(request.IDOrigem, now);
    m_server.log(QStringLiteral("panora.maquinas de %1: %2 máquinas, %3 tarefas de %4 a %5")
                     .arg(request.IDOrigem.left(80))
                     .arg(m_model.machines().size())
                     .arg(tasks)
                     .arg(fromDayCount(from).toString(QStringLiteral("dd/MM HH:mm")),
                          fromDayCount(to).toString(QStringLiteral("dd/MM HH:mm"))));
    return out;
}

// Answers only the photo query; any other query of this kind gets no reply at all.
std::vector<TProtMsg> ProgrammingFeed::photo(const TProtMsg& request)
{
    if (request.Parametro1 != QLatin1String("qtSelect") || request.Parametro2 != QLatin1String("FuncFoto"))
        return {};
    bool ok = false;
    const int code = request.Parametro3.trimmed().toInt(&ok);
    TProtMsg out = m_server.answer(request, QStringLiteral("sqlquery.result"));
    // A code that is not a number or names no employee still gets an answer, with an empty message
    // body.
    const SimEmployee* e = ok ? m_model.employee(code) : nullptr;
    if (e) {
        Dataset t = employeePhotoTable(m_model, *e);
        out.Mensagem = TZOQFDTransport::ConvertToString(t);
    }
    m_server.log(QStringLiteral("foto do funcionário %1 para %2%3")
                     .arg(request.Parametro3.left(20), request.IDOrigem.left(80),
                          e ? QString() : QStringLiteral(": desconhecido")));
    return {out};
}

// Instances whose last machine-list request is no older than kSubscriptionMinutes, sorted so
// copies go out in a stable order.
QStringList ProgrammingFeed::subscribers(double now) const
{
    QStringList out;
    for (auto it = m_subscribed.constBegin(); it != m_subscribed.constEnd(); ++it)
        if (now - it.value() <= kSubscriptionMinutes * kMinute)
            out << it.key();
    out.sort();
    return out;
}

// One copy of the message per instance, each with its own ID from InicializarProtMsg and that
// instance as destination; the other fields are set again from the message after that call.
std::vector<TProtMsg> ProgrammingFeed::toAll(const QStringList& to, const TProtMsg& message) const
{
    std::vector<TProtMsg> out;
    for (const QString& instance : to) {
        TProtMsg m = message;
        InicializarProtMsg(m); // a fresh ID per copy
        m.IDOrigem = message.IDOrigem;
        m.IDDestino = instance;
        m.Tipo = message.Tipo;
        m.Acao = message.Acao;
        m.Parametro1 = message.Parametro1;
        m.Parametro2 = message.Parametro2;
        m.Parametro3 = message.Parametro3;
        m.Mensagem = message.Mensagem;
        out.push_back(std::move(m));
    }
    return out;
}

// Toggles a manual sensor override on the machine at the clamped index, starting from the model's
// sensor state when none is set, and sends the new state to every subscriber. The override holds
// until tick sees the model's own sensor state change.
std::vector<TProtMsg> ProgrammingFeed::flipSensor(int index, EStatusSensor* newState)
{
    std::vector<TProtMsg> out;
    const auto& machines = m_model.machines();
    if (machines.empty())
        return out;
    const SimMachine& m = machines[std::size_t(std::clamp(index, 0, int(machines.size()) - 1))];
    auto it = m_flipped.find(m.code);
    const EStatusSensor before = it != m_flipped.end() ? it->second : m.sensor;
    const EStatusSensor after =
        before == EStatusSensor::ssTrabalhando ? EStatusSensor::ssParado : EStatusSensor::ssTrabalhando;
    m_flipped[m.code] = after;
    if (newState)
        *newState = after;
    TProtMsg msg =
        m_server.push(QString(), QStringLiteral("apontamento.maquina"), QStringLiteral("status.result"));
    msg.Parametro1 = QString::number(m.code);
    msg.Mensagem = TStatusSensorHelper::ToString(after);
    return toAll(subscribers(nowAsDayCount()), msg);
}

std::vector<TProtMsg> ProgrammingFeed::tick(double now)
{
    // With no subscribers nothing is sent and the remembered states are not updated, so the first
    // tick that has subscribers again reports what changed since the last tick that had any.
    m_model.advanceTo(now);
    const QStringList to = subscribers(now);
    std::vector<TProtMsg> out;
    if (to.isEmpty())
        return out;
    const auto send = [&](TProtMsg msg) {
        for (TProtMsg& m : toAll(to, msg))
            out.push_back(std::move(m));
    };

    for (const QString& instance : to) {
        // Each instance gets the configuration once, on the first tick it is seen as a subscriber.
        if (m_configured.value(instance))
            continue;
        m_configured.insert(instance, true);
        Dataset config = configurationTable();
        TProtMsg msg = m_server.push(instance, QStringLiteral("panora"), QStringLiteral("configuracao"));
        msg.Mensagem = TZOQFDTransport::ConvertToString(config);
        out.push_back(std::move(msg));
    }

    // OEE changes are pushed at most once a minute; the tolerance lets ticks a rounded minute
    // apart still qualify.
    const bool oeeMinute = now - m_lastOee + kTolerance >= kMinute;
    if (oeeMinute)
        m_lastOee = now;
    for (const SimMachine& m : m_model.machines()) {
        const std::vector<Record> records = recordsOf(m_model, m);
        const QString key = recordsKey(records);
        const int oee = tenths(m_model.oeeToday(m));
        // A machine seen for the first time only stores its state as the baseline and sends
        // nothing.
        auto [it, first] = m_seen.try_emplace(m.code, Seen{m.sensor, m.process, key, oee});
        Seen& seen = it->second;
        if (first)
            continue;
        if (seen.sensor != m.sensor) {
            // A real sensor change ends any manual override from flipSensor.
            m_flipped.erase(m.code);
            TProtMsg msg = m_server.push(QString(), QStringLiteral("apontamento.maquina"),
                                         QStringLiteral("status.result"));
            msg.Parametro1 = QString::number(m.code);
            msg.Mensagem = TStatusSensorHelper::ToString(m.sensor);
            send(std::move(msg));
        }
        // A process change sends the status with its start time, the records when there are any
        // and the sensor table; only when the process is unchanged are changed records sent alone
        // as an execution message.
        if (seen.process != m.process) {
            TProtMsg msg = m_server.push(QString(), QStringLiteral("apontamento.maquina"),
                                         QStringLiteral("status.info.result"));
            msg.Parametro1 = QString::number(m.code);
            msg.Parametro2 = TStatusProcessoHelper::ToString(m.process) + QLatin1Char('#') +
                             fromDayCount(m.processoDesde).toString(Qt::ISODate);
            Dataset recs = recordTable(m_model, m);
            if (recs.recordCount() > 0)
                msg.Parametro3 = TZOQFDTransport::ConvertToString(recs);
            Dataset sensor = sensorTable(m);
            msg.Mensagem = TZOQFDTransport::ConvertToString(sensor);
            send(std::move(msg));
        } else if (seen.records != key) {
            TProtMsg msg = m_server.push(QString(), QStringLiteral("apontamento.maquina"),
                                         QStringLiteral("execucao.result"));
            msg.Parametro1 = QString::number(m.code);
            Dataset exec = executionTable(m_model, m);
            msg.Mensagem = TZOQFDTransport::ConvertToString(exec);
            send(std::move(msg));
        }
        // The stored OEE only moves when pushed, so a change made between whole minutes is still
        // sent at the next OEE minute.
        if (oeeMinute && seen.oeeTenths != oee) {
            TProtMsg msg =
                m_server.push(QString(), QStringLiteral("indicadores"), QStringLiteral("toee.result"));
            msg.Parametro1 = QString::number(m.code);
            msg.Mensagem = oeeText(oee / 10.0);
            send(std::move(msg));
            seen.oeeTenths = oee;
        }
        seen.sensor = m.sensor;
        seen.process = m.process;
        seen.records = key;
    }

    // A zero next-fact time means no fact was sent yet, so the first tick sends one at once; later
    // ones follow every kFactIntervalMinutes.
    if (m_nextFact == 0)
        m_nextFact = now;
    if (now + kTolerance >= m_nextFact && !m_model.machines().empty()) {
        m_nextFact = now + kFactIntervalMinutes * kMinute;
        // Seeded from the model seed and the count of facts so far, so a given seed yields the
        // same sequence of machines, gravities and texts.
        SimRandom rng(SimRandom::mix(m_model.seed() ^ 0xFAC7, ++m_factCount));
        const SimMachine& m =
            m_model.machines()[std::size_t(rng.range(0, int(m_model.machines().size()) - 1))];
        const int gravity = rng.range(1, 3);
        static const char* const kTexts[] = {"%1: parada por falta de material",
                                             "%1: setup acima do previsto",
                                             "%1: manutenção preventiva programada",
                                             "%1: OEE do turno abaixo da meta", "%1: refugo acima do limite"};
        Dataset fact = openTable("FATOS", {{"AREA", FieldType::String},
                                           {"DATA_HORA", FieldType::DateTime},
                                           {"GRAVIDADE", FieldType::Int32},
                                           {"MENSAGEM", FieldType::String},
                                           {"IMAGEM", FieldType::Blob},
                                           {"COD_MAQUINA", FieldType::Int32}});
        // The fact names the chosen machine in one of five fixed texts and carries a picture
        // coloured by its gravity.
        fact.appendRow({"M44 - Produção", quando(now), qint32(gravity),
                        QString::fromUtf8(kTexts[rng.range(0, 4)]).arg(m.nome), factPicturePng(gravity),
                        qint32(m.code)});
        TProtMsg msg = m_server.push(QString(), QStringLiteral("fatos.relevantes"), QStringLiteral("novos"));
        msg.Mensagem = TZOQFDTransport::ConvertToString(fact);
        send(std::move(msg));
    }
    return out;
}

} // namespace panora::plantsim
