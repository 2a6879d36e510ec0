"""TV states that both installers meet, and the cause each must name: the window (install_e2e.py)
and velmora-install (cli/tests/cli_e2e.py) run one installation core, so one state of tvsim gives
one cause in both, told by the same piece of the same explanation."""
from dataclasses import dataclass, field
from typing import Optional

# A telling piece of each cause's message, as it reads for the TV at 127.0.0.1 on loopback.
CAUSES = {
    "unreachable": ("Телевизор не отвечает по адресу 127.0.0.1:", "The TV does not answer at 127.0.0.1:"),
    "developer_mode_off": ("На телевизоре выключен режим разработчика.", "Developer mode is off on the TV."),
    "other_host_pc": ("только от другого компьютера (192.0.2.7).", "only from another PC (192.0.2.7)."),
    "not_in_effect": ("он ещё не вступил в силу", "it has not taken effect yet"),
    "no_connection": ("Не удалось подключиться к телевизору 127.0.0.1.", "could not connect to the TV at 127.0.0.1."),
    "locked": ("Телевизор заблокирован.", "The TV is locked."),
    "wrong_series_jk": ("Выберите серию \"J,K\"", "Choose the series \"J,K\""),
    "author": ("подписанная другим автором", "signed by someone else"),
    "no_space": ("не хватает свободного места", "not enough free space"),
    "not_kept": ("виджета нет в списке его приложений", "the widget is not in its app list"),
    # The typed address is silent; a sweep of this PC's network finds two TVs elsewhere.
    "found_two": ("По адресу 10.77.0.2 (UE43TESTA) отвечает телевизор: введите этот адрес.\n"
                  "По адресу 10.77.0.3 (QE55TESTB) отвечает телевизор: введите этот адрес.",
                  "A TV answers at 10.77.0.2 (UE43TESTA): type that address.\n"
                  "A TV answers at 10.77.0.3 (QE55TESTB): type that address."),
    "auth": ("127.0.0.1 запрашивает ключ авторизации", "127.0.0.1 asks for an authentication key"),
    "key_not_allowed": ("разрешить ли подключение этого компьютера", "whether to allow this PC"),
    "log_folder": ("не может записать журналы в папку Z:", "cannot write its logs into the folder Z:"),
    "old_log": ("doLog\\step6.txt открыт другой программой", "doLog\\step6.txt is held open by another program"),
    "not_ours": ("iu.exe, и это не файл программы установки", "iu.exe, which is not the installer's own"),
    "another": ("На этом компьютере уже идёт другая установка", "Another installation is running on this PC"),
    # A 2023 TV of the DUID OTHERTV00003, for which the user's folder holds no certificate.
    "tv_signature": ("не содержит его DUID OTHERTV00003", "none of your certificates lists its DUID OTHERTV00003"),
    "needs_signature": ("устанавливает только виджет, подписанный", "installs only a widget signed for it"),
}


@dataclass(frozen=True)
class TvState:
    name: str
    tv: Optional[list]           # tvsim options; None: nothing listens on 26101
    cause: Optional[str]         # a key of CAUSES; None: installed
    exit_status: int             # velmora-install's
    series: int = 1              # the series chosen: the window's radio button, --series
    logs: dict = field(default_factory=dict)  # step log -> text it must hold


TV_STATES = [
    TvState("installed", ["--generation", "2019"], None, 0,
            logs={"step6.txt": "app_id[Kx7RmVq2Tz.Velmora] install completed"}),
    TvState("developer-mode-off", ["--developer-mode", "off", "--info-port", "8001"], "developer_mode_off", 5),
    TvState("tv-accepts-another-pc", ["--host-pc", "192.0.2.7", "--info-port", "8001"], "other_host_pc", 5,
            logs={"step1.txt": "failed to connect"}),
    # A TV that does not name its series leaves the chosen one.
    TvState("wrong-series", ["--generation", "2016", "--fault", "refuse-capability"], "wrong_series_jk", 6),
    TvState("no-space-on-tv", ["--generation", "2019", "--fault", "install:116"], "no_space", 8,
            logs={"step6.txt": "download failed[116]"}),
    TvState("no-tv-listening", None, "unreachable", 4, logs={"step1.txt": "failed to connect"}),
]
