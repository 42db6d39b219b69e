#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small, valid examples of every kind of input each target decodes (envelopes of
every router action, packets with each marker, route descriptors, tables in the transport text,
the terminal's inbound messages with their tables), so that a short run reaches the code behind
them. Run it again after changing the wire formats; the output is deterministic.
"""
import base64
import json
import os
import shutil
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus")

BOOL, INT32, INT64, DOUBLE, DATETIME, STRING, BLOB = 1, 2, 3, 4, 5, 6, 7


def s(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def table(name, fields, rows):
    """The binary table format: fields is [(name, type)], rows a list of lists (None = null)."""
    out = b"PNTB" + struct.pack("<HH", 1, 0) + s(name) + struct.pack("<I", len(fields))
    for fname, ftype in fields:
        out += s(fname) + bytes([ftype])
    out += struct.pack("<I", len(rows))
    nbytes = (len(fields) + 7) // 8
    for row in rows:
        bitmap = bytearray(nbytes)
        values = b""
        for i, ((_, ftype), value) in enumerate(zip(fields, row)):
            if value is None:
                bitmap[i // 8] |= 1 << (i % 8)
                continue
            if ftype == BOOL:
                values += bytes([1 if value else 0])
            elif ftype == INT32:
                values += struct.pack("<i", value)
            elif ftype == INT64:
                values += struct.pack("<q", value)
            elif ftype in (DOUBLE, DATETIME):
                values += struct.pack("<d", value)
            elif ftype == STRING:
                values += s(value)
            else:
                values += struct.pack("<I", len(value)) + value
        out += bytes(bitmap) + values
    return out


def b64_lines(data):
    text = base64.b64encode(data).decode("ascii")
    return "\r\n".join(text[i:i + 76] for i in range(0, len(text), 76))


def transport(name, fields, rows):
    inner = b64_lines(zlib.compress(table(name, fields, rows)))
    text = json.dumps({name: inner}, ensure_ascii=True, separators=(",", ":"))
    return b64_lines(text.encode("utf-8"))


def envelope(tipo="", acao="", origem="SERVER01", destino="ZOQ_PANORA_000.000.000_0_7", controle="SFIM:0",
             p1="", p2="", p3="", p4="", p5="", mensagem="", ident="3079ZLQFDL6KQ7I"):
    return "|".join(["1", ident, origem, destino, controle, "0", tipo, acao, p1, p2, p3, p4, p5, mensagem])


def descriptor(nome="ZOQ_PANORA", instancia="ZOQ_PANORA_000.000.000_0_7", ident="3079ZLQFDL6KQ7I",
               disponibilidade="50", tipo="ctApenasPontoAPonto", unica="False", dominio="000.000.000"):
    return "|".join(["grupo", "sub", nome, instancia, ident, "ZOQPanora - 0.5.5.8", "desc", "", dominio, "", "",
                     "LOCAL", disponibilidade, "12/12/2026 10:00:00", tipo, "False", unica])


# A 1 x 1 PNG.
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")

DAY = 46368.4  # 12/12/2026 09:36


def machines_table():
    fields = [("COD_MAQUINA", INT32), ("NOME_MAQUINA", STRING), ("STATUS_SENSOR", STRING),
              ("STATUS_SENSOR_DATA", DATETIME), ("STATUS_PROCESSO", STRING), ("STATUS_PROCESSO_DATA", DATETIME),
              ("STATUS_MAQUINA", STRING), ("DENTRO_PRAZO", INT32), ("TIPO_SERVICO_EXECUCAO", INT32),
              ("TIPO_SERVICO_EXECUCAO_NOME", STRING), ("QTDE_OPERACOES", INT32), ("QTDE_OPERACOES_HORAS", DOUBLE),
              ("SENSORIZADA", INT32), ("OEE", DOUBLE), ("APONT_SIMULT", INT32), ("OP_EXECUCAO", STRING)]
    nested = transport("OP", records_fields(), [records_row(1), records_row(2)])
    rows = [[1, "Torno CNC 01", "dsWorking", DAY, "wsWorking", DAY, "Normal", 1, 3, "Usinagem", 4, 12.5, 1, 87.5, 0,
             None],
            [2, "Prensa 02", "dsError", DAY, "wsMaintenance", DAY, "Gargalo", 0, 2, "Manutenção", 1, 3.0, 1, 40.0, 1,
             nested]]
    return transport("MAQUINAS", fields, rows)


def records_fields():
    return [("COD_EMPRESA", INT32), ("COD_MAQUINA", INT32), ("CODIGO", INT32), ("COD_FUNCIONARIO", INT32),
            ("COD_BARR", STRING), ("TP_MAQUINA", STRING), ("SUBTITULO", STRING), ("TIPO_APONTAMENTO", STRING),
            ("FUNCIONARIO", STRING), ("ID_FUNCIONARIO", STRING), ("SEQ_PROCESSO_PROD", INT32), ("COD_OS", INT32),
            ("COD_OS_AUX", INT32), ("COD_OS_COMPLETO", STRING), ("DT_INICIO", DATETIME), ("QTDE", INT32)]


def records_row(code):
    return [1, 2, code, 10 + code, "OP%d" % code, "CNC", "Eixo", "wsWorking", "Ana", "A%d" % code, 1, 815, 7,
            "815-7", DAY - 0.1, 3]


def tasks_table():
    fields = [("COD_MAQUINA", INT32), ("COD_OS", INT32), ("COD_OS_AUX", INT32), ("TAREFA_RITIMO", INT32),
              ("COD_OPERACAO", STRING), ("COD_OS_COMPLETO", STRING), ("SUBTITULO", STRING), ("TIPO", STRING),
              ("FUNCIONARIO", STRING), ("DT_INICIO_PREVISTO", DATETIME), ("DT_TERMINO_PREVISTO", DATETIME),
              ("FUNCIONARIO_FOTO", BLOB), ("DESENHO", STRING), ("LINHA_03", STRING), ("HINT", STRING)]
    rows = [[1, 815, 7, 0, "10", "815-7", "Eixo", "EXE", "Ana", DAY - 0.2, DAY - 0.1, None, "D-1", "", "h"],
            [1, 815, 7, 1, "20", "815-7", "Eixo", "ATU", "Ana", DAY - 0.1, DAY + 0.1, PNG, "D-2", "L3", "h"],
            [1, 816, 0, 2, "30", "816-0", "Flange", "FUT", "", DAY + 0.1, DAY + 0.2, None, "D-3", "", ""]]
    return transport("TAREFAS", fields, rows)


def facts_table(with_machine=True):
    fields = [("AREA", STRING), ("DATA_HORA", DATETIME), ("GRAVIDADE", INT32), ("MENSAGEM", STRING), ("IMAGEM", BLOB)]
    rows = [["M44 Produção", DAY, 2, "Máquina parada", PNG], ["Compras", DAY - 0.01, 1, "Material chegou", None]]
    if with_machine:
        fields.append(("COD_MAQUINA", INT32))
        rows = [r + [i + 1] for i, r in enumerate(rows)]
    return transport("FATOS", fields, rows)


def floor_plan_tables():
    sectors = transport("SETORES", [("CODIGO", INT32), ("DESCRICAO", STRING), ("PLANTA", BLOB),
                                    ("ALTURA_TELA", DOUBLE), ("LARGURA_TELA", DOUBLE)],
                        [[1, "Usinagem", PNG, 500.0, 1000.0], [2, "Montagem", None, 400.0, 800.0]])
    places = transport("POSICOES", [("COD_SETOR", INT32), ("COD_MAQUINA", INT32), ("NOME", STRING),
                                    ("POSICAO_X", DOUBLE), ("POSICAO_Y", DOUBLE)],
                       [[1, 1, "Torno", 100.0, 50.0], [2, 2, "Prensa", 10.0, 10.0], [9, 3, "x", 0.0, 0.0]])
    return sectors, places


def indicator_tables():
    kpi = transport("TKPI", [("SEMANA", INT32), ("ANO", STRING), ("TOTAL_HRS_SETUP", DOUBLE),
                             ("TOTAL_HRS_PRODUCAO", DOUBLE), ("TOTAL_HRS_TEMPO_ESPERA", DOUBLE),
                             ("TOTAL_HRS_MOTIVO_PARADA", DOUBLE)], [[50, "2026", 12.5, 160.0, 8.25, 3.0]])
    chart = transport("GRAFICO", [("TIPO", STRING), ("TITULO", STRING), ("DISPONIBILIDADE", DOUBLE),
                                  ("PERFORMANCE", DOUBLE), ("QUALIDADE", DOUBLE), ("OEE", DOUBLE)],
                      [["MES", "12/26", 90.0, 80.0, 99.0, 71.3], ["sem", "50/26", 85.0, 75.0, 98.0, 62.5],
                       ["DIA", "12/12/26", 100.0, 62.9, 0.0, 0.0]])
    return kpi, chart


def inbound_messages():
    server = "000.000.000_serverqav"
    kpi, chart = indicator_tables()
    sectors, places = floor_plan_tables()
    sensor = transport("SENSOR", [("ULTIMO_REG_TEMPERATURA", DOUBLE), ("ULTIMO_REG_UMIDADE", INT32),
                                  ("INFORMAR_MP", INT32), ("DT_ULTIMA_COMUNICACAO", DATETIME),
                                  ("ULTIMO_REG_OPERACAO", STRING)], [[21.5, 40, 0, DAY, "dsWorking"]])
    records = transport("APONT", records_fields(), [records_row(1), records_row(2)])
    execution = transport("EXEC", [("COD_EMPRESA", INT32), ("MAQUINA_TRAVADA_CODIGO", INT32),
                                   ("COD_APONTAMENTO", INT32), ("OPERACAO_CODIGO", INT32), ("COD_OS", INT32),
                                   ("COD_OS_AUX", INT32), ("COD_FUNCIONARIO", INT32), ("CODIGO", STRING),
                                   ("TIPOSERVICO", STRING), ("COD_OS_COMPLETO", STRING), ("SUBTITULO", STRING),
                                   ("TIPO_APONTAMENTO", STRING), ("FUNCIONARIO", STRING), ("ID_FUNCIONARIO", STRING),
                                   ("TAPONTAMENTO_INI_DATA", DATETIME)],
                      [[1, 1, 5, 2, 815, 7, 11, "P1", "Torneamento", "815-7", "Eixo", "wsSetup", "Ana", "A1", DAY]])
    config = transport("CONFIG", [("QTDE_HORAS", INT32), ("QTDE_HORAS_HISTORICO", INT32),
                                  ("TAREFA_CAMPO_01_PREFIXO", STRING), ("TAREFA_CAMPO_01", STRING),
                                  ("EXIBIR_FOTO_FUNCIONARIO", INT32)], [[8, 2, "OS", "COD_OS", 1]])
    photo = transport("FOTO", [("CODIGO", INT32), ("INDENTIFICACAO", STRING), ("NOME", STRING), ("FOTO", BLOB)],
                      [[11, "A1", "Ana", PNG]])
    screens = transport("TELAS", [("TELA", STRING), ("SEGUNDOS", INT32)],
                        [["tvGeral", 15], ["tvProgramacaoFabrica", 30], ["tvSetores", 0], ["tvDashBoard", 5]])
    return {
        "auth_ok": envelope("panora", "autenticacao.result", server, p2=" True "),
        "auth_refused": envelope("panora", "autenticacao.result", server, p2="False", mensagem="Terminal bloqueado"),
        "registered": envelope("panora", "registrar.result", server, mensagem="42"),
        "screens": envelope("panora", "telas.result", server, mensagem=screens),
        "rotation_start": envelope("panora", "paginacao.iniciar", server),
        "rotation_stop": envelope("panora", "paginacao.parar", server),
        "jump1": envelope("panora", "irpara.layout01", server),
        "jump4": envelope("panora", "irpara.layout04", server),
        "reload": envelope("panora", "programacao.fabrica", server, p1="recarregar"),
        "config": envelope("panora", "configuracao", server, mensagem=config),
        "config_empty": envelope("panora", "configuracao", server),
        "facts": envelope("fatos.relevantes", "novo", server, mensagem=facts_table()),
        "alerts": envelope("alerta", "alertas", server, mensagem=facts_table(False)),
        "kpi": envelope("indicadores", "tkpi.atualizar", server, mensagem=kpi),
        "kpi_empty": envelope("indicadores", "tkpi.atualizar", server),
        "chart": envelope("indicadores", "grafico.result", server, mensagem=chart),
        "machines": envelope("indicadores", "panora.maquinas.result", server, mensagem=machines_table()),
        "tasks": envelope("indicadores", "panora.maquinas.tarefa.result", server, mensagem=tasks_table()),
        "machines_end": envelope("indicadores", "panora.maquinas.fim", server),
        "oee": envelope("indicadores", "toee.result", server, p1="1", mensagem="87,5"),
        "status": envelope("apontamento.maquina", "status.result", server, p1="1", mensagem="dsError"),
        "status_info": envelope("apontamento.maquina", "status.info.result", server, p1="1",
                                p2="wsWorking#2026-12-12T09:30:00-03:00", p3=records, mensagem=sensor),
        "execution": envelope("apontamento.maquina", "execucao.result", server, p1="1", mensagem=execution),
        "floor_plan": envelope("plantafabrica", "planta.result", server, p1=places, mensagem=sectors),
        "photo": envelope("sup.remoto", "sqlquery.result", server, p1="qtSelect", p2="FuncFoto", mensagem=photo),
        "version": envelope("suporte", "versao", "PEER", p1="a"),
        "escapes": envelope("fatos.relevantes", "x", server, mensagem="Produ\\u00e7\\u00e3o"),
    }


def router_messages():
    client = "3079ZLQFDL6KQ7I"
    other = "3079ZLQFDL6KQ8J"
    d = descriptor()
    d2 = descriptor(instancia="000.000.000_serverqav", ident=other, nome="SERVER", unica="True")
    return {
        "add": (client, envelope("sys.router", "add", client, "ROUTER", "", mensagem=d)),
        "add_server": (other, envelope("sys.router", "add", other, "ROUTER", "", mensagem=d2)),
        "del": (client, envelope("sys.router", "del", client, "ROUTER", "", mensagem=d)),
        "pesq": (client, envelope("sys.router", "pesq", client, "ROUTER", "",
                                  mensagem=descriptor(instancia="000.000.000_serverqav", ident="", nome="",
                                                      disponibilidade="0"))),
        "pesq_id": (client, envelope("sys.router", "pesq", client, "ROUTER", "",
                                     mensagem=descriptor(instancia=other, ident="", nome=""))),
        "pesq_lista": (client, envelope("sys.router", "pesq.lista", client, "ROUTER", "",
                                        mensagem=descriptor(instancia="", ident="", nome=""))),
        "ping": (client, envelope("sys.router", "ping", client, "ROUTER", "")),
        "ping_result": (client, envelope("sys.router", "ping.result", client, "ROUTER", "")),
        "short": (client, "1|%s|%s|ROUTER||0|sys.router|add" % ("3079ZLQFDL6KQ7J", client)),
    }


def client_payloads():
    me = "3079ZLQFDL6KQ7I"
    peer = "3079ZLQFDL6KQ8J"
    d = descriptor(ident=peer, instancia="PEER_1", tipo="ctParaTodos")
    pesq_result = transport("ROTAS", [("DESCRICAO", STRING)],
                            [[d], [descriptor(ident="X2", instancia="PEER_2", disponibilidade="0")],
                             [descriptor(ident="X3", instancia="PEER_3")]])
    big = "x" * 40
    return {
        "add": envelope("sys.router", "add", peer, me, "", mensagem=d),
        "del": envelope("sys.router", "del", peer, me, "", mensagem=d),
        "del_permanent": envelope("sys.router", "del", "ROUTER", me, "", p1="permanente",
                                  mensagem=descriptor(ident=me, instancia="FUZZ_1")),
        "credencial": envelope("sys.router", "credencial", "ROUTER", me, ""),
        "ping": envelope("sys.router", "ping", "ROUTER", me, ""),
        "ping_result": envelope("sys.router", "ping.result", me, me, ""),
        "pesq_result": envelope("sys.router", "pesq.result", "ROUTER", me, "", mensagem=pesq_result),
        "islive": envelope("islive", "get", peer, me, "SFIM:0"),
        "text": envelope("app", "x", peer, me, "SFIM:9", mensagem="0123456789"),
        "unmarked": envelope("app", "x", peer, me, "", mensagem="plain"),
        "bad_marker": envelope("app", "x", peer, me, "Q7:1", mensagem="?"),
        "multi": "\x00\xff".join([envelope("app", "x", peer, me, "S1:19", mensagem=big[:20], ident="ID1"),
                                  envelope("app", "x", peer, me, "SFIM:39", mensagem=big[20:], ident="ID1")]),
        "binary": "\x00\xff".join([envelope("app", "f", peer, me, "B1:4", mensagem="abcd", ident="ID2"),
                                   envelope("app", "f", peer, me, "BFIM:6", mensagem="ef", ident="ID2")]),
        "ack": envelope("arquivo", "b.event", peer, me, "SFIM:0", p1="ID2", mensagem=d),
    }


def simulator_requests():
    me = "ZOQ_PANORA_000.000.000_0_7"
    server = "000.000.000_serverqav"

    def request(tipo, acao, p1="", p2="", p3="", mensagem=""):
        return envelope(tipo, acao, me, server, "SFIM:0", p1, p2, p3, "", "000.000.000", mensagem)

    return {
        "auth": request("panora", "autenticacao", "0.5.5.8"),
        "kpi": request("indicadores", "tkpi", "000.000.000"),
        "register": request("panora", "registrar", "0", "Terminal 1", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"),
        "machines": request("indicadores", "panora.maquinas", "12/12/2026 06:36:00", "30/12/1899 10:00:00", "1"),
        "statuses": request("indicadores", "panora.maquinas", "12/12/2026 09:36:00", "12/12/2026 09:36:00", "1"),
        "photo": request("sup.remoto", "sqlquery", "qtSelect", "FuncFoto", "11",
                         "select CODIGO, INDENTIFICACAO, NOME, FOTO from TFUNCION where COD_EMPRESA = 1 and CODIGO = 11"),
        "floor_plan": request("plantafabrica", "planta"),
        "version": request("suporte", "versao"),
        "version_result": request("suporte", "versao.result", mensagem="0.5.5.8"),
        "router": envelope("sys.router", "add", "3079ZLQFDL6KQ8J", "ROUTER", "", mensagem=descriptor()),
    }


def write(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    sectors, places = floor_plan_tables()
    kpi, chart = indicator_tables()
    tables = {"machines": machines_table(), "tasks": tasks_table(), "facts": facts_table(), "sectors": sectors,
              "places": places, "kpi": kpi, "chart": chart}

    for name, (sender, text) in router_messages().items():
        write("envelope_fuzz", "router_" + name, text)
        write("router_fuzz", name, sender + "\n" + text)
    for name, text in client_payloads().items():
        write("receive_fuzz", name, text.encode("latin-1") if "\x00" in text else text)
        if "\x00" not in text:
            write("envelope_fuzz", "client_" + name, text)
    write("envelope_fuzz", "empty", "")
    write("envelope_fuzz", "three", "abc")

    write("descriptor_fuzz", "terminal", descriptor())
    write("descriptor_fuzz", "server", descriptor(nome="SERVER", tipo="ctMaiorDisponibilidade", unica="True"))
    write("descriptor_fuzz", "bad", descriptor(disponibilidade="x", tipo="ctOutro"))

    for name, text in tables.items():
        # transport_fuzz: the first byte picks the layer the rest stands for (0: whole text).
        write("transport_fuzz", name, b"\x00" + text.encode("ascii"))
        raw = zlib.decompress(base64.b64decode(json.loads(base64.b64decode(text))[next(iter(json.loads(
            base64.b64decode(text))))]))
        write("transport_fuzz", name + "_table", b"\x03" + raw)
        write("table_read_fuzz", name, raw)

    for name, text in inbound_messages().items():
        for screen in (2, 3, 5):  # overview, programming, floor plan current
            write("inbound_fuzz", "%s_%d" % (name, screen), bytes([screen]) + text.encode("utf-8"))

    for name, text in simulator_requests().items():
        write("simulator_fuzz", name, text)
    write("simulator_fuzz", "session", "\x00\xff".join(
        simulator_requests()[k] for k in ("auth", "register", "kpi", "machines", "photo")).encode("latin-1"))

    for i, text in enumerate(["Produ\\u00e7\\u00e3o \\u00E9 \\u0026", "\\u00c1\\u00c9\\u00cd\\u00d3\\u00da",
                              "\\u003c\\u003e\\u003d\\u0027", "no escapes", "\\u00", "\\\\u00e7"]):
        write("escapes_fuzz", "text%d" % i, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
