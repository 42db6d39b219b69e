// The chart feed: MensagemMaquinas, MensagemApontamentoMaquina and MensagemFotoFuncionario, and
// the readers of their tables.
#include "app/feed_chart.h"

#include "app/dm_principal.h"
#include "app/regional.h"
#include "domain/image_decode.h"
#include "domain/maquina_monitor.h"
#include "messaging/clock.h"
#include "messaging/transport.h"

namespace panora {

namespace {

// Turns the transport text into a table and rejects it before any row is read when it has more
// than kFeedRowLimit rows, so a table of kFeedRowLimit + 1 rows throws EFeedError. The cursor is
// left on the first record, so callers loop with eof()/next() straight away.
Dataset decodeTable(const QString& transporte)
{
    Dataset ds;
    TZOQFDTransport::ConvertFromString(ds, transporte);
    if (ds.recordCount() > kFeedRowLimit)
        throw EFeedError(QStringLiteral("tabela com %1 linhas, acima do limite de %2")
                             .arg(ds.recordCount())
                             .arg(kFeedRowLimit)
                             .toStdString());
    ds.first();
    return ds;
}

// Column lookups of one table, resolved once.
class Colunas {
public:
    // Holds a reference only: it must not outlive the dataset it was built on. LerMaquinas
    // resolves optional fields before its loop and reads them on every row, so a Field reads the
    // dataset's current record.
    explicit Colunas(const Dataset& ds) : m_ds(ds) {}
    Field req(const char* nome) const { return m_ds.fieldByName(QLatin1String(nome)); }
    // An absent column gives nullopt, which lets readers fall back to a default instead of
    // failing.
    std::optional<Field> opt(const char* nome) const { return m_ds.findField(QLatin1String(nome)); }

private:
    const Dataset& m_ds;
};

// Reads the current record into one execution. With codOsCompletoObrigatorio false a table without
// COD_OS_COMPLETO is accepted and CodOSCompleto keeps its default; every other column is always
// looked up with req(). The employee is built from the same COD_FUNCIONARIO value plus the name
// and ID columns.
TApontamentoLido readApontamento(const Colunas& c, bool codOsCompletoObrigatorio)
{
    TApontamentoLido a;
    TApontamentoDados& d = a.Dados;
    d.CodEmpresa = c.req("COD_EMPRESA").asInteger();
    d.CodMaquina = c.req("COD_MAQUINA").asInteger();
    d.CodApont = c.req("CODIGO").asInteger();
    d.CodProcesso = c.req("COD_BARR").asString();
    d.SeqProcesso = c.req("SEQ_PROCESSO_PROD").asInteger();
    d.TituloProcesso = c.req("TP_MAQUINA").asString();
    d.CodOs = c.req("COD_OS").asInteger();
    d.CodOsAux = c.req("COD_OS_AUX").asInteger();
    if (codOsCompletoObrigatorio)
        d.CodOSCompleto = c.req("COD_OS_COMPLETO").asString();
    else if (const auto f = c.opt("COD_OS_COMPLETO"))
        d.CodOSCompleto = f->asString();
    d.TituloOS = c.req("SUBTITULO").asString();
    d.CodFuncionario = c.req("COD_FUNCIONARIO").asInteger();
    d.Inicio = c.req("DT_INICIO").asDateTime();
    d.Status = TStatusProcessoHelper::FromString(c.req("TIPO_APONTAMENTO").asString());
    a.Funcionario = {d.CodFuncionario, c.req("FUNCIONARIO").asString(), c.req("ID_FUNCIONARIO").asString()};
    return a;
}

} // namespace

std::vector<TApontamentoLido> LerApontamentos(const QString& transporte, bool codOsCompletoObrigatorio)
{
    // The decoded table lives only in this function; each row becomes one entry, in table order.
    Dataset ds = decodeTable(transporte);
    const Colunas c(ds);
    std::vector<TApontamentoLido> lidos;
    lidos.reserve(std::size_t(ds.recordCount()));
    for (; !ds.eof(); ds.next())
        lidos.push_back(readApontamento(c, codOsCompletoObrigatorio));
    return lidos;
}

std::vector<TMaquinaLida> LerMaquinas(const QString& transporte, bool withApontamentos, double now)
{
    Dataset ds = decodeTable(transporte);
    const Colunas c(ds);
    // Optional columns are looked up once before the loop; a missing one gives the same fallback
    // to every row.
    const std::optional<Field> sensorSince = c.opt("STATUS_SENSOR_DATA");
    const std::optional<Field> processSince = c.opt("STATUS_PROCESSO_DATA");
    const std::optional<Field> serviceName = c.opt("TIPO_SERVICO_EXECUCAO_NOME");
    const std::optional<Field> horas = c.opt("QTDE_OPERACOES_HORAS");
    const std::optional<Field> sensorizada = c.opt("SENSORIZADA");
    const std::optional<Field> oee = c.opt("OEE");
    const std::optional<Field> simultanea = c.opt("APONT_SIMULT");
    const std::optional<Field> opExecucao = c.opt("OP_EXECUCAO");

    std::vector<TMaquinaLida> lidas;
    lidas.reserve(std::size_t(ds.recordCount()));
    for (; !ds.eof(); ds.next()) {
        TMaquinaLida m;
        TInfoMaquinaDados& i = m.Info;
        i.Codigo = c.req("COD_MAQUINA").asInteger();
        i.Nome = c.req("NOME_MAQUINA").asString();
        i.StatusSensor = TStatusSensorHelper::FromString(c.req("STATUS_SENSOR").asString());
        // Without a since-when column the status counts as starting at `now`, the caller's day
        // count.
        i.StatusSensorData = sensorSince ? sensorSince->asDateTime() : now;
        i.StatusProcesso = TStatusProcessoHelper::FromString(c.req("STATUS_PROCESSO").asString());
        i.StatusProcessoData = processSince ? processSince->asDateTime() : now;
        i.StatusMaquina = TStatusMaquinaHelper::FromString(c.req("STATUS_MAQUINA").asString());
        i.DentroPrazo = c.req("DENTRO_PRAZO").asInteger() == 1;
        i.TipoServico = c.req("TIPO_SERVICO_EXECUCAO").asInteger();
        i.TipoServicoNome = serviceName ? serviceName->asString() : QString();
        i.QtdeOperacoes = c.req("QTDE_OPERACOES").asInteger();
        const double h = horas ? horas->asFloat() : 0.0;
        // Written as a negated comparison so NaN fails the test and is rejected too, along with
        // any magnitude of 2^31 or more, before the conversion to 32 bits. Valid values are
        // truncated toward zero: 7.9 gives 7 and -2.5 gives -2.
        if (!(std::abs(h) < 2147483648.0))
            throw EFeedError("QTDE_OPERACOES_HORAS fora do intervalo");
        i.QtdeHoras = std::int32_t(std::trunc(h));
        // A missing SENSORIZADA counts as sensorized, a missing APONT_SIMULT as not simultaneous,
        // and a missing OEE as 0.
        i.Sensorizada = sensorizada ? sensorizada->asInteger() == 1 : true;
        i.OEE = oee ? float(oee->asFloat()) : 0.0f;
        i.Simultanea = simultanea ? simultanea->asInteger() == 1 : false;
        // The nested execution table is read only when the caller asks for it, the machine is
        // simultaneous and OP_EXECUCAO exists. Otherwise Apontamentos stays unset, which
        // MensagemMaquinas treats differently from an empty list. The nested table may lack
        // COD_OS_COMPLETO.
        if (withApontamentos && i.Simultanea && opExecucao)
            m.Apontamentos = LerApontamentos(opExecucao->asString(), false);
        lidas.push_back(std::move(m));
    }
    return lidas;
}

std::vector<TTarefaLida> LerTarefas(const QString& transporte)
{
    Dataset ds = decodeTable(transporte);
    const Colunas c(ds);
    const std::optional<Field> drawing = c.opt("DESENHO");
    const std::optional<Field> row03 = c.opt("LINHA_03");
    const std::optional<Field> hint = c.opt("HINT");
    std::vector<TTarefaLida> lidas;
    lidas.reserve(std::size_t(ds.recordCount()));
    for (; !ds.eof(); ds.next()) {
        TTarefaLida t;
        TTarefaDados& d = t.Dados;
        d.CodMaquina = c.req("COD_MAQUINA").asInteger();
        d.CodPP = c.req("COD_OPERACAO").asString();
        d.CodOS = c.req("COD_OS").asInteger();
        d.CodOsAux = c.req("COD_OS_AUX").asInteger();
        d.CodOSCompleto = c.req("COD_OS_COMPLETO").asString();
        d.Descricao = c.req("SUBTITULO").asString();
        d.Inicio = c.req("DT_INICIO_PREVISTO").asDateTime();
        d.Fim = c.req("DT_TERMINO_PREVISTO").asDateTime();
        const qint32 ritimo = c.req("TAREFA_RITIMO").asInteger();
        // The range is checked before the cast so ETarefaRitimo never receives a value outside
        // 0..2; a value of 3 throws and ends the whole read.
        if (ritimo < 0 || ritimo > 2)
            throw EFeedError("TAREFA_RITIMO fora de 0..2: " + std::to_string(ritimo));
        d.Ritimo = ETarefaRitimo(ritimo);
        d.Desenho = drawing ? drawing->asString() : QString();
        d.Tipo = TarefaTipoFromString(c.req("TIPO").asString());
        d.Linha_03 = row03 ? row03->asString().trimmed() : QString();
        d.Hint = hint ? hint->asString() : QString();
        // Only a current task must carry FUNCIONARIO and FUNCIONARIO_FOTO. A null photo leaves
        // Foto unset, and an image that cannot be decoded is not caught here, so it ends the read.
        if (d.Tipo == ETarefaTipo::ttAtual) {
            t.Funcionario = c.req("FUNCIONARIO").asString();
            const Field photo = c.req("FUNCIONARIO_FOTO");
            if (!photo.isNull())
                t.Foto = DecodeImage(photo.asBytes());
        }
        lidas.push_back(std::move(t));
    }
    return lidas;
}

// Same result type as LerApontamentos but read from the execution query's columns: the machine
// comes from MAQUINA_TRAVADA_CODIGO, the execution code from COD_APONTAMENTO, and the start from
// TAPONTAMENTO_INI_DATA. Every column is required.
std::vector<TApontamentoLido> LerExecucoes(const QString& transporte)
{
    Dataset ds = decodeTable(transporte);
    const Colunas c(ds);
    std::vector<TApontamentoLido> lidos;
    lidos.reserve(std::size_t(ds.recordCount()));
    for (; !ds.eof(); ds.next()) {
        TApontamentoLido a;
        TApontamentoDados& d = a.Dados;
        d.CodEmpresa = c.req("COD_EMPRESA").asInteger();
        d.CodMaquina = c.req("MAQUINA_TRAVADA_CODIGO").asInteger();
        d.CodApont = c.req("COD_APONTAMENTO").asInteger();
        d.CodProcesso = c.req("CODIGO").asString();
        d.SeqProcesso = c.req("OPERACAO_CODIGO").asInteger();
        d.TituloProcesso = c.req("TIPOSERVICO").asString();
        d.CodOs = c.req("COD_OS").asInteger();
        d.CodOsAux = c.req("COD_OS_AUX").asInteger();
        d.CodOSCompleto = c.req("COD_OS_COMPLETO").asString();
        d.TituloOS = c.req("SUBTITULO").asString();
        d.CodFuncionario = c.req("COD_FUNCIONARIO").asInteger();
        d.Inicio = c.req("TAPONTAMENTO_INI_DATA").asDateTime();
        d.Status = TStatusProcessoHelper::FromString(c.req("TIPO_APONTAMENTO").asString());
        a.Funcionario = {d.CodFuncionario, c.req("FUNCIONARIO").asString(),
                         c.req("ID_FUNCIONARIO").asString()};
        lidos.push_back(std::move(a));
    }
    return lidos;
}

TConfiguracaoLida LerConfiguracao(const QString& transporte)
{
    TConfiguracaoLida lida;
    // A blank text and a table without rows both return before Vazia is cleared; MensagemMaquinas
    // then resets the configuration to its defaults.
    if (transporte.trimmed().isEmpty())
        return lida;
    Dataset ds = decodeTable(transporte);
    if (ds.recordCount() == 0)
        return lida;
    // Only the first record is read. Each column is optional, and an absent one leaves its entry
    // unset so the stored value is kept.
    const Colunas c(ds);
    lida.Vazia = false;
    if (const auto f = c.opt("QTDE_HORAS"))
        lida.QtdeHoras = f->asInteger();
    if (const auto f = c.opt("QTDE_HORAS_HISTORICO"))
        lida.QtdeHorasHistorico = f->asInteger();
    // Prefix/field pairs in this order; the setter table in MensagemMaquinas relies on the same
    // six positions.
    const char* const fields[6] = {"TAREFA_CAMPO_01_PREFIXO", "TAREFA_CAMPO_01",
                                   "TAREFA_CAMPO_02_PREFIXO", "TAREFA_CAMPO_02",
                                   "TAREFA_CAMPO_03_PREFIXO", "TAREFA_CAMPO_03"};
    for (int i = 0; i < 6; ++i)
        if (const auto f = c.opt(fields[i]))
            lida.Campos[i] = f->asString();
    if (const auto f = c.opt("EXIBIR_FOTO_FUNCIONARIO"))
        lida.ExibirFoto = f->asInteger() == 1;
    return lida;
}

std::optional<TFotoLida> LerFotoFuncionario(const QString& transporte)
{
    // Reads only the first record. Decoding the picture is left to the caller, so a bad image does
    // not stop the name and identification from being read.
    Dataset ds = decodeTable(transporte);
    if (ds.recordCount() == 0)
        return std::nullopt;
    const Colunas c(ds);
    TFotoLida f;
    f.Codigo = c.req("CODIGO").asInteger();
    f.Identificacao = c.req("INDENTIFICACAO").asString();
    f.Nome = c.req("NOME").asString();
    const Field photo = c.req("FOTO");
    // A null FOTO leaves the bytes empty, which the caller takes to mean no picture.
    if (!photo.isNull())
        f.Foto = photo.asBytes();
    return f;
}

// --- Handlers ----------------------------------------------------------------------------------

namespace {

// Employee registration: a code the dictionary does not know yet is added; a known one is kept.
void registerFuncionario(IProgrammingChart& chart, const TFuncionarioLido& f)
{
    TFuncionarios& dict = chart.Funcionarios();
    // A known employee is left untouched, so a changed name or identification in a later table
    // does not replace the stored one.
    if (dict.count(f.Codigo))
        return;
    auto novo = std::make_unique<TFuncionarioInfo>();
    novo->CODIGO = f.Codigo;
    novo->NOME = f.Nome;
    novo->IDENTIFICACAO = f.Identificacao;
    dict.emplace(f.Codigo, std::move(novo));
}

void applyApontamentos(IProgrammingChart& chart, const std::vector<TApontamentoLido>& apontamentoList)
{
    // Each employee is registered before the execution is applied, so the chart already knows the
    // employee when it shows that execution.
    for (const TApontamentoLido& a : apontamentoList) {
        registerFuncionario(chart, a.Funcionario);
        chart.AtualizarApontamento(a.Dados);
    }
}

std::optional<std::int32_t> lerInteiro(const QString& text)
{
    bool ok = false;
    // Blanks around the number are allowed and the base is fixed at 10. Text such as "12a", an
    // empty string or a value outside int range fails, so " 12 " gives 12 while "12a" gives
    // nullopt.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}

} // namespace

IProgrammingScreen* TDMPrincipal::ProgramacaoCorrente() const
{
    if (!FMainWindow || FMainWindow->TelaAtual() != ETelaAtual::ProgramacaoFabrica)
        return nullptr;
    return FMainWindow->ProgrammingScreen();
}

IProgrammingScreen* TDMPrincipal::ProgramacaoAberta() const
{
    if (!FMainWindow || !FMainWindow->ProgramacaoFoiAberta())
        return nullptr;
    return FMainWindow->ProgrammingScreen();
}

IFloorPlanScreen* TDMPrincipal::PlantaCorrente() const
{
    if (!FMainWindow || FMainWindow->TelaAtual() != ETelaAtual::PlantaFabrica)
        return nullptr;
    return FMainWindow->FloorPlanScreen();
}

void TDMPrincipal::MensagemMaquinas(const TProtMsg& pMsg)
{
    // Only two message kinds are handled: "panora" configuration/reload actions and "indicadores"
    // results. Everything else is ignored.
    if (pMsg.Tipo == u"panora") {
        TratarComLog("MensagemMaquinas", pMsg, [&] {
            if (pMsg.Acao == u"programacao.fabrica" && pMsg.Parametro1 == u"recarregar") {
                if (IProgrammingScreen* tela = ProgramacaoCorrente()) {
                    // The machines are cleared before the new list is requested, so the chart does
                    // not show stale rows next to the fresh ones.
                    tela->Grafico().LimparMaquinas();
                    tela->SolicitarListaMaquinas();
                }
            } else if (pMsg.Acao == u"configuracao") {
                const TConfiguracaoLida lida = LerConfiguracao(pMsg.Mensagem);
                TConfigPanora& config = *FConfiguracao;
                // An empty configuration resets every setting; a non-empty one changes only the
                // settings whose columns were present.
                if (lida.Vazia) {
                    config.SetDefaultValue();
                } else {
                    if (lida.QtdeHoras)
                        config.SetQTDE_HORAS(*lida.QtdeHoras);
                    if (lida.QtdeHorasHistorico)
                        config.SetQTDE_HORAS_HISTORICO(*lida.QtdeHorasHistorico);
                    void (TConfigPanora::*const setters[6])(const QString&) = {
                        &TConfigPanora::SetTAREFA_CAMPO_01_PREFIXO, &TConfigPanora::SetTAREFA_CAMPO_01,
                        &TConfigPanora::SetTAREFA_CAMPO_02_PREFIXO, &TConfigPanora::SetTAREFA_CAMPO_02,
                        &TConfigPanora::SetTAREFA_CAMPO_03_PREFIXO, &TConfigPanora::SetTAREFA_CAMPO_03};
                    for (int i = 0; i < 6; ++i)
                        if (lida.Campos[i])
                            (config.*setters[i])(*lida.Campos[i]);
                    if (lida.ExibirFoto)
                        config.SetEXIBIR_FOTO_FUNCIONARIO(*lida.ExibirFoto);
                }
                if (IProgrammingScreen* tela = ProgramacaoCorrente())
                    tela->CarregarConfiguracao();
            }
        });
        return;
    }
    if (pMsg.Tipo != u"indicadores")
        return;
    TratarComLog("MensagemMaquinas", pMsg, [&] {
        if (pMsg.Acao == u"panora.maquinas.result") {
            // A blank result still counts as machine data for the health report, but it leaves the
            // screens untouched.
            if (pMsg.Mensagem.trimmed().isEmpty()) {
                NoteArrival(DataKind::Machines);
                return;
            }
            IProgrammingScreen* tela = ProgramacaoCorrente();
            IFloorPlanScreen* planta = PlantaCorrente();
            // The executions nested in each row are read only when the programming screen is
            // current. A parse error throws before NoteArrival, so a bad table is not counted.
            const std::vector<TMaquinaLida> maquinas =
                LerMaquinas(pMsg.Mensagem, tela != nullptr, nowAsDayCount());
            NoteArrival(DataKind::Machines);
            for (const TMaquinaLida& m : maquinas) {
                if (tela) {
                    IProgrammingChart& chart = tela->Grafico();
                    // Tasks are cleared before the new machine info is applied; per-machine
                    // executions are replaced only when the row carried them.
                    chart.LimparTarefas(m.Info.Codigo);
                    chart.AtualizarInfoMaquina(m.Info);
                    if (m.Apontamentos) {
                        chart.LimparApontamentos(m.Info.Codigo);
                        applyApontamentos(chart, *m.Apontamentos);
                        chart.RefreshTela();
                        tela->SolicitarFotoFuncionario();
                    }
                }
                if (planta) {
                    planta->AtualizarStatusSensor(m.Info.Codigo, m.Info.StatusSensor);
                    planta->AtualizarStatusProcesso(m.Info.Codigo, m.Info.StatusProcesso);
                    planta->AtualizarStatusMaquina(m.Info.Codigo, m.Info.StatusMaquina);
                }
            }
            // The programming screen is redrawn once, after every machine has been applied.
            if (tela)
                tela->AtualizarTela();
        } else if (pMsg.Acao == u"panora.maquinas.tarefa.result") {
            // Uses the programming screen once it has been opened, even if another screen is
            // showing.
            IProgrammingScreen* tela = ProgramacaoAberta();
            if (pMsg.Mensagem.trimmed().isEmpty() || !tela)
                return;
            const std::vector<TTarefaLida> tasks = LerTarefas(pMsg.Mensagem);
            // An empty task list returns before anything is cleared, so the previous tasks of that
            // machine stay.
            if (tasks.empty())
                return;
            IProgrammingChart& chart = tela->Grafico();
            // The machine is taken from the first task only. Its employee and its tasks are
            // cleared once, before the tasks are applied.
            const std::int32_t maquina = tasks.front().Dados.CodMaquina;
            chart.FuncionarioPorMaquina(maquina, QString(), nullptr);
            chart.LimparTarefas(maquina);
            for (const TTarefaLida& t : tasks) {
                // Only a current task sets the machine's employee and photo; the photo is passed
                // as a pointer to the task's image, or null when there is none.
                if (t.Dados.Tipo == ETarefaTipo::ttAtual)
                    chart.FuncionarioPorMaquina(t.Dados.CodMaquina, t.Funcionario,
                                                t.Foto ? &*t.Foto : nullptr);
                tela->AtualizarTarefa(t.Dados);
            }
            tela->AtualizarTela();
        } else if (pMsg.Acao == u"panora.maquinas.fim") {
            if (IProgrammingScreen* tela = ProgramacaoAberta()) {
                tela->AtualizarQtdePaginas(tela->Grafico().PaginaAtual(), tela->Grafico().PaginaCount());
                tela->AtualizarTela();
            }
        } else if (pMsg.Acao == u"toee.result") {
            IProgrammingScreen* tela = ProgramacaoCorrente();
            if (!tela)
                return;
            const std::optional<std::int32_t> maquina = lerInteiro(pMsg.Parametro1);
            // The machine code comes from Parametro1 and the OEE from Mensagem in the regional
            // number format. If either cannot be read, the message is dropped without an error.
            const std::optional<double> value = LerDecimal(pMsg.Mensagem, LocaleRegional());
            if (maquina && value)
                tela->Grafico().AtualizarOEEDiario(*maquina, *value);
        }
    });
}

void TDMPrincipal::MensagemApontamentoMaquina(const TProtMsg& pMsg)
{
    if (pMsg.Tipo != u"apontamento.maquina")
        return;
    TratarComLog("MensagemApontamentoMaquina", pMsg, [&] {
        if (pMsg.Acao == u"status.result") {
            const std::optional<std::int32_t> maquina = lerInteiro(pMsg.Parametro1);
            // A message whose Parametro1 is not a machine code is ignored and does not count as
            // status data.
            if (!maquina)
                return;
            const EStatusSensor status = TStatusSensorHelper::FromString(pMsg.Mensagem);
            NoteArrival(DataKind::Statuses);
            if (IProgrammingScreen* tela = ProgramacaoCorrente())
                tela->Grafico().AtualizarStatusSensor(*maquina, status);
            if (IFloorPlanScreen* planta = PlantaCorrente())
                planta->AtualizarStatusSensor(*maquina, status);
        } else if (pMsg.Acao == u"status.info.result") {
            const std::optional<std::int32_t> maquina = lerInteiro(pMsg.Parametro1);
            if (!maquina)
                return;
            TMaquinaMonitor monitor;
            monitor.CODIGO = *maquina;
            monitor.LoadFromMessage(pMsg);
            NoteArrival(DataKind::Statuses);
            if (IProgrammingScreen* tela = ProgramacaoAberta()) {
                std::vector<TApontamentoLido> apontamentoList;
                // A blank Parametro3 gives an empty list, but the machine's executions are still
                // cleared below. The executions sent here must carry COD_OS_COMPLETO.
                if (!pMsg.Parametro3.trimmed().isEmpty())
                    apontamentoList = LerApontamentos(pMsg.Parametro3, true);
                IProgrammingChart& chart = tela->Grafico();
                chart.AtualizarStatusSensor(*maquina, monitor.STATUS_SENSOR);
                chart.AtualizarStatusProcesso(*maquina, monitor.STATUS_PROCESSO);
                chart.LimparApontamentos(*maquina);
                applyApontamentos(chart, apontamentoList);
                // The photo is requested only when the programming screen is current, not merely
                // opened.
                if (IProgrammingScreen* current = ProgramacaoCorrente())
                    current->SolicitarFotoFuncionario();
            }
            if (IFloorPlanScreen* planta = PlantaCorrente()) {
                planta->AtualizarStatusSensor(*maquina, monitor.STATUS_SENSOR);
                planta->AtualizarStatusProcesso(*maquina, monitor.STATUS_PROCESSO);
            }
        } else if (pMsg.Acao == u"execucao.result") {
            IProgrammingScreen* tela = ProgramacaoAberta();
            if (!tela)
                return;
            // The table is parsed before anything is cleared, so a table that cannot be read
            // leaves the chart as it was.
            const std::vector<TApontamentoLido> execucoes = LerExecucoes(pMsg.Mensagem);
            IProgrammingChart& chart = tela->Grafico();
            // When Parametro1 is not a machine code, nothing is cleared but the executions are
            // still applied on top of the existing ones.
            if (const std::optional<std::int32_t> maquina = lerInteiro(pMsg.Parametro1))
                chart.LimparApontamentos(*maquina);
            applyApontamentos(chart, execucoes);
            chart.RefreshTela();
            tela->SolicitarFotoFuncionario();
        }
    });
}

void TDMPrincipal::MensagemFotoFuncionario(const TProtMsg& pMsg)
{
    // Only the employee-photo query answer is handled; any other remote query result is ignored.
    if (pMsg.Tipo != u"sup.remoto" || pMsg.Acao != u"sqlquery.result" || pMsg.Parametro1 != u"qtSelect" ||
        pMsg.Parametro2 != u"FuncFoto")
        return;
    TratarComLog("MensagemFotoFuncionario", pMsg, [&] {
        IProgrammingScreen* tela = ProgramacaoAberta();
        if (!tela || pMsg.Mensagem.trimmed().isEmpty())
            return;
        const std::optional<TFotoLida> lida = LerFotoFuncionario(pMsg.Mensagem);
        if (!lida)
            return;
        std::optional<QImage> photo;
        // A picture that cannot be decoded is logged and skipped, but the name and identification
        // are still updated.
        if (!lida->Foto.isEmpty()) {
            try {
                photo = DecodeImage(lida->Foto);
            } catch (const EImageDecodeError& e) {
                Log(QStringLiteral("Foto do funcionário %1 ignorada: %2")
                        .arg(lida->Codigo)
                        .arg(QString::fromUtf8(e.what())));
            }
        }
        TFuncionarios& dict = tela->Grafico().Funcionarios();
        // operator[] creates an empty entry for an unknown code, which is then filled in.
        std::unique_ptr<TFuncionarioInfo>& f = dict[lida->Codigo];
        if (!f) {
            f = std::make_unique<TFuncionarioInfo>();
            f->CODIGO = lida->Codigo;
        }
        f->IDENTIFICACAO = lida->Identificacao;
        f->NOME = lida->Nome;
        // A missing or undecodable picture keeps whatever photo the employee already had.
        if (photo)
            f->FOTO = std::move(*photo);
    });
}

} // namespace panora
