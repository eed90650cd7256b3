; Every text of the installer's own, in each of its languages.

LangString OptionsTitle ${LANG_ENGLISH} "Options"
LangString OptionsTitle ${LANG_RUSSIAN} "Параметры"
LangString OptionsTitle ${LANG_SPANISH} "Opciones"
LangString OptionsTitle ${LANG_SIMPCHINESE} "选项"

LangString OptionsSubtitle ${LANG_ENGLISH} "Choose what else Setup should do."
LangString OptionsSubtitle ${LANG_RUSSIAN} "Выберите, что ещё нужно сделать при установке."
LangString OptionsSubtitle ${LANG_SPANISH} "Elige qué más debe hacer el instalador."
LangString OptionsSubtitle ${LANG_SIMPCHINESE} "选择安装程序还需要完成的操作。"

LangString OptionsIntro ${LANG_ENGLISH} "Korvel Connector will be installed in $INSTDIR."
LangString OptionsIntro ${LANG_RUSSIAN} "Korvel Connector будет установлен в папку $INSTDIR."
LangString OptionsIntro ${LANG_SPANISH} "Korvel Connector se instalará en $INSTDIR."
LangString OptionsIntro ${LANG_SIMPCHINESE} "Korvel Connector 将安装到 $INSTDIR。"

LangString WatchOption ${LANG_ENGLISH} "Start the watchdog at login"
LangString WatchOption ${LANG_RUSSIAN} "Запускать фоновую проверку Codex при входе в систему"
LangString WatchOption ${LANG_SPANISH} "Iniciar la vigilancia de Codex al iniciar sesión"
LangString WatchOption ${LANG_SIMPCHINESE} "登录时启动 Codex 守护程序"

LangString WatchHint ${LANG_ENGLISH} "Keeps Codex connected to Korvel, also while the window is closed."
LangString WatchHint ${LANG_RUSSIAN} "Следит, чтобы Codex оставался подключён к Korvel, даже когда окно закрыто."
LangString WatchHint ${LANG_SPANISH} "Mantiene Codex conectado a Korvel, también con la ventana cerrada."
LangString WatchHint ${LANG_SIMPCHINESE} "即使窗口已关闭，也让 Codex 保持连接到 Korvel。"

LangString PathOption ${LANG_ENGLISH} "Add to PATH"
LangString PathOption ${LANG_RUSSIAN} "Добавить в PATH"
LangString PathOption ${LANG_SPANISH} "Añadir al PATH"
LangString PathOption ${LANG_SIMPCHINESE} "添加到 PATH"

LangString PathHint ${LANG_ENGLISH} "So that korvel-connector-cli works in any new terminal."
LangString PathHint ${LANG_RUSSIAN} "Чтобы korvel-connector-cli можно было запускать в любом новом терминале."
LangString PathHint ${LANG_SPANISH} "Para poder usar korvel-connector-cli en cualquier terminal nueva."
LangString PathHint ${LANG_SIMPCHINESE} "以便在任何新打开的终端中使用 korvel-connector-cli。"

LangString ClosingRunning ${LANG_ENGLISH} "Closing Korvel Connector..."
LangString ClosingRunning ${LANG_RUSSIAN} "Закрываем Korvel Connector..."
LangString ClosingRunning ${LANG_SPANISH} "Cerrando Korvel Connector..."
LangString ClosingRunning ${LANG_SIMPCHINESE} "正在关闭 Korvel Connector..."

LangString CloseAndRetry ${LANG_ENGLISH} "Korvel Connector is still running. Close Korvel Connector and try again."
LangString CloseAndRetry ${LANG_RUSSIAN} "Korvel Connector всё ещё работает. Закройте Korvel Connector и повторите попытку."
LangString CloseAndRetry ${LANG_SPANISH} "Korvel Connector sigue en ejecución. Cierra Korvel Connector y vuelve a intentarlo."
LangString CloseAndRetry ${LANG_SIMPCHINESE} "Korvel Connector 仍在运行。请关闭 Korvel Connector 后重试。"

LangString AddingToPath ${LANG_ENGLISH} "Adding $INSTDIR to PATH..."
LangString AddingToPath ${LANG_RUSSIAN} "Добавляем $INSTDIR в PATH..."
LangString AddingToPath ${LANG_SPANISH} "Añadiendo $INSTDIR al PATH..."
LangString AddingToPath ${LANG_SIMPCHINESE} "正在将 $INSTDIR 添加到 PATH..."

LangString PathAddFailed ${LANG_ENGLISH} "Korvel Connector is installed, but its folder could not be added to PATH (exit code $0)."
LangString PathAddFailed ${LANG_RUSSIAN} "Korvel Connector установлен, но его папку не удалось добавить в PATH (код завершения $0)."
LangString PathAddFailed ${LANG_SPANISH} "Korvel Connector está instalado, pero no se pudo añadir su carpeta al PATH (código de salida $0)."
LangString PathAddFailed ${LANG_SIMPCHINESE} "Korvel Connector 已安装，但无法将其文件夹添加到 PATH（退出代码 $0）。"

LangString RemovingFromPath ${LANG_ENGLISH} "Removing $INSTDIR from PATH..."
LangString RemovingFromPath ${LANG_RUSSIAN} "Убираем $INSTDIR из PATH..."
LangString RemovingFromPath ${LANG_SPANISH} "Quitando $INSTDIR del PATH..."
LangString RemovingFromPath ${LANG_SIMPCHINESE} "正在从 PATH 中移除 $INSTDIR..."

LangString PathRemoveFailed ${LANG_ENGLISH} "$INSTDIR could not be removed from PATH (exit code $0)."
LangString PathRemoveFailed ${LANG_RUSSIAN} "Не удалось убрать $INSTDIR из PATH (код завершения $0)."
LangString PathRemoveFailed ${LANG_SPANISH} "No se pudo quitar $INSTDIR del PATH (código de salida $0)."
LangString PathRemoveFailed ${LANG_SIMPCHINESE} "无法从 PATH 中移除 $INSTDIR（退出代码 $0）。"

LangString UnOptionsTitle ${LANG_ENGLISH} "Before removing"
LangString UnOptionsTitle ${LANG_RUSSIAN} "Перед удалением"
LangString UnOptionsTitle ${LANG_SPANISH} "Antes de desinstalar"
LangString UnOptionsTitle ${LANG_SIMPCHINESE} "卸载之前"

LangString UnOptionsSubtitle ${LANG_ENGLISH} "Choose what else to undo."
LangString UnOptionsSubtitle ${LANG_RUSSIAN} "Выберите, что ещё отменить."
LangString UnOptionsSubtitle ${LANG_SPANISH} "Elige qué más deshacer."
LangString UnOptionsSubtitle ${LANG_SIMPCHINESE} "选择还需要撤销的内容。"

LangString UnOptionsIntro ${LANG_ENGLISH} "Korvel Connector will be removed from $INSTDIR. Backups of the clients' files stay in $PROFILE\.tolvarine."
LangString UnOptionsIntro ${LANG_RUSSIAN} "Korvel Connector будет удалён из папки $INSTDIR. Резервные копии файлов клиентов останутся в $PROFILE\.tolvarine."
LangString UnOptionsIntro ${LANG_SPANISH} "Korvel Connector se eliminará de $INSTDIR. Las copias de seguridad de los archivos de los clientes se quedan en $PROFILE\.tolvarine."
LangString UnOptionsIntro ${LANG_SIMPCHINESE} "将从 $INSTDIR 删除 Korvel Connector。客户端文件的备份会保留在 $PROFILE\.tolvarine 中。"

LangString RestoreOption ${LANG_ENGLISH} "Remove Korvel's settings from every client (your own changes stay)"
LangString RestoreOption ${LANG_RUSSIAN} "Убрать настройки Korvel из всех клиентов (ваши собственные изменения останутся)"
LangString RestoreOption ${LANG_SPANISH} "Quitar los ajustes de Korvel de todos los clientes (tus propios cambios se quedan)"
LangString RestoreOption ${LANG_SIMPCHINESE} "从所有客户端移除 Korvel 的设置（您自己的更改会保留）"

LangString RestoreHint ${LANG_ENGLISH} "Codex, Claude Code and the other clients stop using Korvel."
LangString RestoreHint ${LANG_RUSSIAN} "Codex, Claude Code и другие клиенты перестанут использовать Korvel."
LangString RestoreHint ${LANG_SPANISH} "Codex, Claude Code y los demás clientes dejarán de usar Korvel."
LangString RestoreHint ${LANG_SIMPCHINESE} "Codex、Claude Code 等客户端将不再使用 Korvel。"

LangString ForgetKeyOption ${LANG_ENGLISH} "Forget the saved API key"
LangString ForgetKeyOption ${LANG_RUSSIAN} "Забыть сохранённый API-ключ"
LangString ForgetKeyOption ${LANG_SPANISH} "Olvidar la clave de API guardada"
LangString ForgetKeyOption ${LANG_SIMPCHINESE} "忘记已保存的 API 密钥"

LangString ForgetKeyHint ${LANG_ENGLISH} "Removes the key from Windows Credential Manager."
LangString ForgetKeyHint ${LANG_RUSSIAN} "Ключ будет удалён из диспетчера учётных данных Windows."
LangString ForgetKeyHint ${LANG_SPANISH} "Quita la clave del Administrador de credenciales de Windows."
LangString ForgetKeyHint ${LANG_SIMPCHINESE} "从 Windows 凭据管理器中删除该密钥。"

LangString Restoring ${LANG_ENGLISH} "Removing Korvel's settings from the clients..."
LangString Restoring ${LANG_RUSSIAN} "Убираем настройки Korvel из клиентов..."
LangString Restoring ${LANG_SPANISH} "Quitando los ajustes de Korvel de los clientes..."
LangString Restoring ${LANG_SIMPCHINESE} "正在从客户端移除 Korvel 的设置..."

LangString RestoreFailed ${LANG_ENGLISH} "Some clients' settings could not be put back."
LangString RestoreFailed ${LANG_RUSSIAN} "Настройки некоторых клиентов вернуть не удалось."
LangString RestoreFailed ${LANG_SPANISH} "No se pudieron restaurar los ajustes de algunos clientes."
LangString RestoreFailed ${LANG_SIMPCHINESE} "部分客户端的设置未能恢复。"

LangString RestoreFailedGoOn ${LANG_ENGLISH} "Some clients' settings could not be put back (see the details). Remove Korvel Connector anyway?"
LangString RestoreFailedGoOn ${LANG_RUSSIAN} "Настройки некоторых клиентов вернуть не удалось (подробности в журнале). Всё равно удалить Korvel Connector?"
LangString RestoreFailedGoOn ${LANG_SPANISH} "No se pudieron restaurar los ajustes de algunos clientes (consulta los detalles). ¿Desinstalar Korvel Connector de todos modos?"
LangString RestoreFailedGoOn ${LANG_SIMPCHINESE} "部分客户端的设置未能恢复（请查看详细信息）。仍要卸载 Korvel Connector 吗？"

LangString NothingRemoved ${LANG_ENGLISH} "Nothing was removed."
LangString NothingRemoved ${LANG_RUSSIAN} "Ничего не удалено."
LangString NothingRemoved ${LANG_SPANISH} "No se ha eliminado nada."
LangString NothingRemoved ${LANG_SIMPCHINESE} "未删除任何内容。"

LangString ForgettingKey ${LANG_ENGLISH} "Forgetting the saved API key..."
LangString ForgettingKey ${LANG_RUSSIAN} "Удаляем сохранённый API-ключ..."
LangString ForgettingKey ${LANG_SPANISH} "Olvidando la clave de API guardada..."
LangString ForgettingKey ${LANG_SIMPCHINESE} "正在删除已保存的 API 密钥..."

LangString ForgetKeyFailed ${LANG_ENGLISH} "The saved API key could not be forgotten."
LangString ForgetKeyFailed ${LANG_RUSSIAN} "Не удалось удалить сохранённый API-ключ."
LangString ForgetKeyFailed ${LANG_SPANISH} "No se pudo olvidar la clave de API guardada."
LangString ForgetKeyFailed ${LANG_SIMPCHINESE} "无法删除已保存的 API 密钥。"

LangString FilesLeft ${LANG_ENGLISH} "Some files in $INSTDIR could not be removed. Close the programs using them and run the uninstaller again."
LangString FilesLeft ${LANG_RUSSIAN} "Некоторые файлы в папке $INSTDIR удалить не удалось. Закройте программы, которые их используют, и запустите удаление ещё раз."
LangString FilesLeft ${LANG_SPANISH} "No se pudieron eliminar algunos archivos de $INSTDIR. Cierra los programas que los usan y vuelve a ejecutar el desinstalador."
LangString FilesLeft ${LANG_SIMPCHINESE} "$INSTDIR 中的部分文件无法删除。请关闭正在使用它们的程序，然后再次运行卸载程序。"
